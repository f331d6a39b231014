// The service's file and registry operations on Windows, with wide paths throughout.
#pragma once

#include <string>

#include "service_files.h"

namespace pelwark {

// Every path here is a std::wstring, and the class is final, so these overrides of ServiceFiles
// are the last ones.
class WindowsServiceFiles final : public ServiceFiles {
public:
    bool ReadCaptureDirectorySetting(std::wstring& value) override;

    CaptureEntryKind InspectCaptureEntry(const std::wstring& path, uint64_t& size) override;
    // The opened reader comes back through the unique_ptr, which then owns it, while the returned
    // CaptureOpenResult tells how the open went.
    CaptureOpenResult OpenCaptureFile(const std::wstring& path,
                                      std::unique_ptr<CaptureFileReader>& file) override;
    bool ReadLastWriteTime(const std::wstring& path, int64_t& unix_seconds) override;
    // Removal, renaming and small reads report a FileResult rather than a plain bool.
    FileResult RemoveEntry(const std::wstring& path) override;
    FileResult RenameFile(const std::wstring& from, const std::wstring& to) override;

    bool ListRegularFiles(const std::wstring& dir, std::vector<std::wstring>& names) override;
    FileResult ReadSmallFile(const std::wstring& path, size_t max_bytes, std::string& bytes) override;
    bool CreateDirectories(const std::wstring& dir) override;
    // The bytes arrive as a string_view, so the caller's buffer must stay alive for the whole
    // call.
    bool ReplaceFileContents(const std::wstring& path, std::string_view bytes) override;
};

// REG_SZ "CaptureDirectory" under HKLM\<subkey>, 64-bit view, at most 259 characters.
bool ReadCaptureDirectoryValue(const wchar_t* subkey, std::wstring& value);

}  // namespace pelwark
