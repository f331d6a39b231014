#!/bin/sh
# Fails when a Windows binary imports a DLL that is not part of Windows itself
# (a MinGW runtime DLL would not be present in the audio engine's process).
objdump="$1"; binary="$2"
[ -f "$binary" ] || { echo "missing $binary"; exit 1; }
dlls=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
echo "imports of $(basename "$binary"):" $dlls
bad=0
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|user32.dll|advapi32.dll|ole32.dll|oleaut32.dll|shell32.dll|shlwapi.dll|ws2_32.dll|\
    bcrypt.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|ntdll.dll|propsys.dll|mmdevapi.dll|\
    avrt.dll|winmm.dll|version.dll|psapi.dll|secur32.dll|rpcrt4.dll|gdi32.dll) ;;
    *) echo "not a system DLL: $dll"; bad=1 ;;
  esac
done
exit $bad
