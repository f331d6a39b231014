/*
 * Implements the service's file operations on Windows. These cover inspecting and opening capture
 * files, reading timestamps and small files, listing, renaming, removing and replacing files, and
 * creating directory chains. Capture files are opened as themselves, with links, directories and
 * non-disk files refused. They are then handed out as a WindowsCaptureFile that owns the handle
 * and reports the size read at open time. Replacement writes a sibling ".tmp" file, flushes and
 * closes it, then moves it over the target, so the target changes only after the new bytes are
 * fully on disk. Not-found errors are kept apart from other failures.
 */
#include "service_files_win.h"

#include <windows.h>

#include "file_handle_win.h"
#include "read_file_win.h"
#include "regular_file_win.h"
#include "windows_path.h"

namespace pelwark {

namespace {

// An entry with either bit set is treated as not a regular file.
constexpr DWORD kLinkOrDirectory = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

class WindowsCaptureFile final : public CaptureFileReader {
public:
    // Takes ownership of the handle. The size is fixed at open and never read again.
    WindowsCaptureFile(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}

    uint64_t Size() const override { return size_; }

    bool Rewind() override {
        LARGE_INTEGER zero{};
        return SetFilePointerEx(handle_.get(), zero, nullptr, FILE_BEGIN) != FALSE;
    }

    long long Read(char* buffer, size_t capacity) override {
        // Each read is capped at 1 GiB so the count fits a DWORD. A 5 GiB buffer still gets at
        // most 1 GiB per call, so callers loop. The method returns -1 on error and 0 at end of
        // file.
        const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
        DWORD got = 0;
        if (!ReadFile(handle_.get(), buffer, want, &got, nullptr)) return -1;
        return got;
    }

private:
    ScopedHandle handle_;
    uint64_t size_;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // The same 1 GiB cap applies per write. Partial writes advance the view, and a write of
        // zero bytes counts as failure so the loop cannot spin forever.
        const DWORD want = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), want, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

CaptureEntryKind WindowsServiceFiles::InspectCaptureEntry(const std::wstring& path, uint64_t& size) {
    size = 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Attributes of the entry itself: a link is not followed.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // Every failure, access denied included, is reported as Missing.
        return CaptureEntryKind::Missing;
    }
    if (data.dwFileAttributes & kLinkOrDirectory) return CaptureEntryKind::Missing;
    // For example, high 1 and low 16 give 4294967312 bytes.
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return CaptureEntryKind::RegularFile;
}

bool WindowsServiceFiles::ReadLastWriteTime(const std::wstring& path, int64_t& unix_seconds) {
    unix_seconds = 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // FILETIME counts 100 ns steps from 1601-01-01 UTC.
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr uint64_t kUnixEpochInTicks = 116444736000000000;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    // Times before 1970 are refused, so the unsigned subtraction cannot wrap. For example, the
    // epoch plus 25000000 ticks gives 2 seconds, since the fraction is dropped.
    if (ticks < kUnixEpochInTicks) return false;
    unix_seconds = static_cast<int64_t>((ticks - kUnixEpochInTicks) / kTicksPerSecond);
    return true;
}

CaptureOpenResult WindowsServiceFiles::OpenCaptureFile(const std::wstring& path,
                                                       std::unique_ptr<CaptureFileReader>& file) {
    // The reader is cleared first, so every failure leaves it empty.
    file.reset();
    // Read and write sharing lets the effect keep writing its own files; no delete sharing, so a
    // file cannot be replaced under the download. Links are opened as themselves and refused.
    ScopedHandle handle(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr));
    if (!handle.valid()) {
        return IsNotFoundError(GetLastError()) ? CaptureOpenResult::Missing
                                               : CaptureOpenResult::CannotOpen;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.get(), &info)) return CaptureOpenResult::SizeUnreadable;
    // A reparse point, a directory, or a pipe or device handle is reported as Missing, the same as
    // an absent file.
    if ((info.dwFileAttributes & kLinkOrDirectory) || GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return CaptureOpenResult::Missing;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0) {
        return CaptureOpenResult::SizeUnreadable;
    }
    // Release hands the handle to the reader, so the local owner no longer closes it.
    file = std::make_unique<WindowsCaptureFile>(handle.Release(),
                                                static_cast<uint64_t>(size.QuadPart));
    return CaptureOpenResult::Opened;
}

FileResult WindowsServiceFiles::RemoveEntry(const std::wstring& path) {
    // DeleteFileW on a symbolic link removes the link, not its target.
    if (DeleteFileW(path.c_str())) return FileResult::Ok;
    const DWORD error = GetLastError();
    if (IsNotFoundError(error)) return FileResult::NotFound;
    // A link to a directory (or a junction) goes with RemoveDirectoryW, which leaves the target.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Both bits are required. A plain directory, which has no reparse bit, is not removed and
    // gives Failed.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkOrDirectory) == kLinkOrDirectory &&
        RemoveDirectoryW(path.c_str())) {
        return FileResult::Ok;
    }
    return FileResult::Failed;
}

FileResult WindowsServiceFiles::RenameFile(const std::wstring& from, const std::wstring& to) {
    // MOVEFILE_COPY_ALLOWED is not set, so a move across volumes fails and gives Failed.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return FileResult::Ok;
    return IsNotFoundError(GetLastError()) ? FileResult::NotFound : FileResult::Failed;
}

bool WindowsServiceFiles::ListRegularFiles(const std::wstring& dir, std::vector<std::wstring>& names) {
    names.clear();
    WIN32_FIND_DATAW entry;
    // FindExInfoBasic skips the short names, which are never used here.
    ScopedFindHandle find(FindFirstFileExW(JoinWindowsPath(dir, L"*").c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0));
    // A directory that cannot be searched gives false with names empty.
    if (!find.valid()) return false;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = entry.dwFileAttributes;
        bool regular;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A reparse point is judged by opening it through IsRegularFile. A link to a file is
            // listed; a dangling link or a link to a directory is not.
            regular = IsRegularFile(JoinWindowsPath(dir, name));
        } else {
            regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
        }
        if (regular) names.push_back(name);
    } while (FindNextFileW(find.get(), &entry));
    // An error while stepping through the directory ends the list where it stands.
    return true;
}

FileResult WindowsServiceFiles::ReadSmallFile(const std::wstring& path, size_t max_bytes,
                                              std::string& bytes) {
    return ReadFileLimited(path, max_bytes, bytes);
}

bool WindowsServiceFiles::CreateDirectories(const std::wstring& dir) {
    if (dir.empty()) return false;
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    // An existing path counts only when it is a directory. A file in its place gives false.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring parent = RemoveLastWindowsPathElement(dir);
    // Parents are created first. The result is ignored, because the final CreateDirectoryW decides
    // the answer. The recursion ends when the parent is empty or unchanged.
    if (!parent.empty() && parent != dir) CreateDirectories(parent);
    // ERROR_ALREADY_EXISTS also counts, for example when the directory appeared between the
    // attribute check and this call.
    return CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WindowsServiceFiles::ReplaceFileContents(const std::wstring& path, std::string_view bytes) {
    // For example, "preset.json" is written as "preset.json.tmp" first.
    const std::wstring temporary = path + L".tmp";
    // A leftover from an earlier failure goes first (a link as a link), so the new file is ours.
    DeleteFileW(temporary.c_str());
    // CREATE_NEW fails if the leftover could not be deleted, so bytes are never written through an
    // old file or link. No sharing keeps other openers out while writing.
    ScopedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    const bool written = WriteAll(file.get(), bytes) && FlushFileBuffers(file.get());
    // The handle must be closed before the move, and a close failure counts as a failed write.
    const bool closed = file.Close();
    if (written && closed &&
        MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    // On any failure the temporary file is removed and the target is left as it was.
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace pelwark
