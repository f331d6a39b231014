#!/bin/sh
# End to end through the stand-in host, in a Wine prefix of its own (the test writes the
# machine-wide CaptureDirectory value): the render effect with the engine beside it
# captures what it plays, exports the four WAV files, and sox reads each of them; the
# trace log holds the life cycle of the effect.
# usage: capture_export_test.sh <wine-run.sh> <bin directory> <work directory>
set -eu
wine_run="$1"; bin="$2"; work="$3"
prefix="$work/wineprefix"
export PELWARK_WINEPREFIX="$prefix"

rm -rf "$work/effect"
mkdir -p "$work/effect"
cp "$bin/pelwark_windows_apo.dll" "$bin/nrx.dll" "$work/effect/"
"$wine_run" "$bin/make_weights.exe" "$work/effect/model_weights.bin" >/dev/null

drive_c="$prefix/drive_c"
rm -rf "$drive_c/pelwark-captures" "$drive_c/ProgramData/Pelwark"
mkdir -p "$drive_c/pelwark-captures" "$drive_c/ProgramData/Pelwark"
"$wine_run" reg add 'HKLM\SOFTWARE\Pelwark' /v CaptureDirectory /t REG_SZ \
  /d 'C:\pelwark-captures' /f /reg:64 >/dev/null

effect_dir=$("$wine_run" winepath -w "$work/effect" 2>/dev/null | tr -d '\r')
"$wine_run" "$bin/audio_engine_host.exe" --apo "$effect_dir\\pelwark_windows_apo.dll" \
  --signal noise --seconds 2 --fast --capture-export \
  --control-map 'Local\PelwarkCaptureExportTest' >"$work/host.out" 2>&1 || {
  cat "$work/host.out"; echo "the host failed"; exit 1; }
grep -q '^capture_state=2' "$work/host.out" || { cat "$work/host.out"; echo "no export"; exit 1; }

for name in capture-1-host-in capture-2-algorithm-in capture-3-algorithm-out capture-4-host-out; do
  file="$drive_c/pelwark-captures/$name.wav"
  [ -s "$file" ] || { echo "missing $file"; exit 1; }
  sox "$file" -n stat 2>"$work/$name.stat" || { cat "$work/$name.stat"; echo "sox cannot read $file"; exit 1; }
done

log="$drive_c/ProgramData/Pelwark/apo-trace.log"
for event in "DLL_PROCESS_ATTACH" "DllGetClassObject ok" "Initialize render" \
             "control bridge attached" "Initialize succeeded" "LockForProcess succeeded"; do
  grep -q "pid=[0-9]* $event" "$log" || { cat "$log"; echo "no trace line: $event"; exit 1; }
done
echo "capture export and trace log ok"
