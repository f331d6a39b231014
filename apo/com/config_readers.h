// Where the effect finds its configuration: the environment, the registry and its own
// directory. Called from Initialize and LockForProcess only.
#pragma once

#include <string>

namespace pelwark::windows_apo {

// PELWARK_CONTROL_MAP when it holds 1..255 UTF-16 units, else "Global\PelwarkControlV1".
std::wstring ResolveControlMappingName();

// HKLM\SOFTWARE\Pelwark "CaptureDirectory" (REG_SZ, 64-bit view, at most 260 units with
// its NUL); empty when missing, not a string or too long.
std::wstring ReadCaptureDirectory();

// The engine library beside this library: its own file name with the last component
// replaced by "nrx.dll"; empty when the module file name cannot be read whole.
std::wstring ResolveAlgorithmPath();

// The path names a regular file once links are followed: readable, not a directory, and
// not itself a symbolic link or mount point.
bool IsRegularFileFollowingLinks(const std::wstring& path);

}  // namespace pelwark::windows_apo
