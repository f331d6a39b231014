#include "capture_export.h"

#include "capture_directory.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

bool DeleteCaptureFiles(ServiceFiles& files, std::string& error) {
    const std::wstring dir = ResolveCaptureDirectory(files);
    bool ok = true;
    for (const char* name : kCaptureFileNames) {
        const FileResult result = files.RemoveEntry(JoinWindowsPath(dir, Utf8ToWide(name)));
        if (result == FileResult::Failed && ok) {
            ok = false;
            error = std::string("cannot delete the previous capture file: ") + name;
        }
    }
    return ok;
}

bool CaptureExportReady(ServiceFiles& files, uint64_t& bytes) {
    bytes = 0;
    const std::wstring dir = ResolveCaptureDirectory(files);
    for (const char* name : kCaptureFileNames) {
        uint64_t size = 0;
        const CaptureEntryKind kind =
            files.InspectCaptureEntry(JoinWindowsPath(dir, Utf8ToWide(name)), size);
        if (kind != CaptureEntryKind::RegularFile || size == 0) return false;
        bytes += size;
    }
    return true;
}

bool CaptureExportWriteTime(ServiceFiles& files, int64_t& unix_seconds) {
    unix_seconds = 0;
    const std::wstring dir = ResolveCaptureDirectory(files);
    for (const char* name : kCaptureFileNames) {
        int64_t written = 0;
        if (!files.ReadLastWriteTime(JoinWindowsPath(dir, Utf8ToWide(name)), written)) {
            unix_seconds = 0;
            return false;
        }
        if (written > unix_seconds) unix_seconds = written;
    }
    return true;
}

}  // namespace pelwark
