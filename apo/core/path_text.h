// Path text conversions for messages and for the platform's narrow file calls.
#ifndef PELWARK_APO_PATH_TEXT_H
#define PELWARK_APO_PATH_TEXT_H

#include <string>

namespace pelwark::windows_apo {

// The separator that joins a directory and a file name on this platform.
#if defined(_WIN32)
constexpr wchar_t kPathSeparator = L'\\';
#else
constexpr wchar_t kPathSeparator = L'/';
#endif

// The path as narrow text in the file system's code page (the ANSI code page on Windows,
// UTF-8 elsewhere). Characters that do not convert become '?'.
std::string NarrowPathText(const std::wstring& path);

// The directory part of a path, separator included ('\' and '/' both count); empty when the
// path has no separator.
std::wstring ParentDirectoryWithSeparator(const std::wstring& path);

}  // namespace pelwark::windows_apo

#endif
