/*
 * Gathers the effect's settings from three places: the control mapping name from an environment
 * variable, the capture directory from the 64-bit registry view, and the engine library's path
 * beside this module. Each reader returns a usable value or a fallback (the default name or an
 * empty string) rather than an error. IsRegularFileFollowingLinks then checks a resolved path
 * before it is used.
 */
#include "config_readers.h"

#include <windows.h>

#include <vector>

#include "control_block.h"
#include "module_state.h"
#include "path_text.h"

namespace pelwark::windows_apo {
namespace {

// When the buffer is too small, GetEnvironmentVariableW returns the size it needs, NUL included. A
// result of 256 or more therefore means the value did not fit, and the default is used.
constexpr DWORD kMappingNameUnits = 256;
// 520 bytes is 260 UTF-16 units, the NUL included.
constexpr DWORD kCaptureDirectoryBytes = 520;
constexpr DWORD kModulePathUnits = 32768;
constexpr DWORD kReparseTagSymlink = 0xA000000C;
constexpr DWORD kReparseTagMountPoint = 0xA0000003;

}  // namespace

std::wstring ResolveControlMappingName() {
  wchar_t value[kMappingNameUnits];
  const DWORD length = GetEnvironmentVariableW(L"PELWARK_CONTROL_MAP", value, kMappingNameUnits);
  if (length == 0 || length >= kMappingNameUnits) return kDefaultControlMappingName;
  return std::wstring(value, length);
}

std::wstring ReadCaptureDirectory() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Pelwark", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return std::wstring();
  }
  wchar_t value[kCaptureDirectoryBytes / sizeof(wchar_t)] = {};
  DWORD type = 0;
  DWORD bytes = kCaptureDirectoryBytes;
  const LSTATUS status = RegQueryValueExW(key, L"CaptureDirectory", nullptr, &type,
                                          reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::wstring();
  // The stored text need not be terminated: stop at the first NUL within what was read.
  const size_t units = bytes / sizeof(wchar_t);
  size_t length = 0;
  while (length < units && value[length] != L'\0') ++length;
  return std::wstring(value, length);
}

std::wstring ResolveAlgorithmPath() {
  std::vector<wchar_t> path(kModulePathUnits);
  const DWORD length = GetModuleFileNameW(ModuleHandleOfLibrary(), path.data(), kModulePathUnits);
  // A result equal to the buffer size means the name was truncated, so it is rejected.
  if (length == 0 || length >= kModulePathUnits) return std::wstring();
  return ParentDirectoryWithSeparator(std::wstring(path.data(), length)) + L"nrx.dll";
}

bool IsRegularFileFollowingLinks(const std::wstring& path) {
  if (path.empty()) return false;
  // Backup semantics open directories too, so that they are recognised rather than failing.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool regular = GetFileInformationByHandle(file, &info) != FALSE &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // Only a reparse point's tag decides here. A symbolic link or mount point tag rejects the file,
  // any other tag leaves it regular, and a failed tag query keeps the earlier answer.
  if (regular && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
      regular = tag.ReparseTag != kReparseTagSymlink && tag.ReparseTag != kReparseTagMountPoint;
    }
  }
  CloseHandle(file);
  return regular;
}

}  // namespace pelwark::windows_apo
