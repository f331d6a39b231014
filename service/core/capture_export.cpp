#include "capture_export.h"

#include "capture_directory.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

namespace {

std::wstring CapturePath(const std::wstring& dir, const char* name, bool set_aside) {
    std::wstring path = JoinWindowsPath(dir, Utf8ToWide(name));
    if (set_aside) path += Utf8ToWide(kSetAsideCaptureSuffix);
    return path;
}

// All four files of the export on offer, or of the one set aside, regular and non-empty.
bool CompleteSet(ServiceFiles& files, const std::wstring& dir, bool set_aside, uint64_t& bytes) {
    bytes = 0;
    for (const char* name : kCaptureFileNames) {
        uint64_t size = 0;
        const CaptureEntryKind kind = files.InspectCaptureEntry(CapturePath(dir, name, set_aside), size);
        if (kind != CaptureEntryKind::RegularFile || size == 0) return false;
        bytes += size;
    }
    return true;
}

// Renames the four files aside, or back, all or none: after a failure what was renamed goes back.
// failed names the file that would not move; stranded one that then would not go back either.
bool RenameSet(ServiceFiles& files, const std::wstring& dir, bool to_aside, std::string& failed,
               std::string& stranded) {
    for (size_t k = 0; k < kCaptureFileNames.size(); ++k) {
        const char* name = kCaptureFileNames[k];
        if (files.RenameFile(CapturePath(dir, name, !to_aside), CapturePath(dir, name, to_aside)) == FileResult::Ok) {
            continue;
        }
        failed = name;
        while (k-- > 0) {
            name = kCaptureFileNames[k];
            if (files.RenameFile(CapturePath(dir, name, to_aside), CapturePath(dir, name, !to_aside)) !=
                    FileResult::Ok &&
                stranded.empty()) {
                stranded = name;
            }
        }
        return false;
    }
    return true;
}

bool DeleteSet(ServiceFiles& files, const std::wstring& dir, std::string& error) {
    bool ok = true;
    for (const char* name : kCaptureFileNames) {
        const FileResult result = files.RemoveEntry(CapturePath(dir, name, false));
        if (result == FileResult::Failed && ok) {
            ok = false;
            error = std::string("cannot delete the previous capture file: ") + name;
        }
    }
    return ok;
}

bool PutBackSet(ServiceFiles& files, const std::wstring& dir) {
    uint64_t bytes = 0;
    if (CompleteSet(files, dir, false, bytes) || !CompleteSet(files, dir, true, bytes)) return false;
    std::string failed;
    std::string stranded;
    return RenameSet(files, dir, false, failed, stranded);
}

}  // namespace

bool DeleteCaptureFiles(ServiceFiles& files, std::string& error) {
    return DeleteSet(files, ResolveCaptureDirectory(files), error);
}

bool SetAsideCaptureFiles(ServiceFiles& files, std::string& error) {
    const std::wstring dir = ResolveCaptureDirectory(files);
    uint64_t bytes = 0;
    // Less than a complete export is nothing to keep; a set aside earlier stays as it is.
    if (!CompleteSet(files, dir, false, bytes)) return DeleteSet(files, dir, error);
    std::string failed;
    std::string stranded;
    if (RenameSet(files, dir, true, failed, stranded)) return true;
    error = "nothing was exported: " + failed + " of the export that was ready could not be set aside";
    error += stranded.empty() ? ", so that export is kept"
                              : ", and " + stranded + " is left as " + stranded + kSetAsideCaptureSuffix;
    return false;
}

bool PutBackCaptureFiles(ServiceFiles& files) { return PutBackSet(files, ResolveCaptureDirectory(files)); }

bool RefuseExportWithoutEffect(const AudioEngineStatus& engine, ServiceFiles& files, std::string& message) {
    if (engine.error_code != 0 || (engine.running && engine.apo_loaded)) return false;
    const std::wstring dir = ResolveCaptureDirectory(files);
    PutBackSet(files, dir);
    message = engine.running
                  ? "nothing was exported: the effect is not loaded in the audio engine, so nothing can write an export"
                  : "nothing was exported: the Windows audio engine is not running, so no effect can write an export";
    uint64_t bytes = 0;
    if (CompleteSet(files, dir, false, bytes)) message += "; the export that was ready is kept";
    return true;
}

bool CaptureExportReady(ServiceFiles& files, uint64_t& bytes) {
    return CompleteSet(files, ResolveCaptureDirectory(files), false, bytes);
}

bool CaptureExportWriteTime(ServiceFiles& files, int64_t& unix_seconds) {
    unix_seconds = 0;
    const std::wstring dir = ResolveCaptureDirectory(files);
    for (const char* name : kCaptureFileNames) {
        int64_t written = 0;
        if (!files.ReadLastWriteTime(CapturePath(dir, name, false), written)) {
            unix_seconds = 0;
            return false;
        }
        if (written > unix_seconds) unix_seconds = written;
    }
    return true;
}

}  // namespace pelwark
