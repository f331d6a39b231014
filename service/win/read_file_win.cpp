/*
 * Reads a whole file into a string under a byte limit, and offers a wrapper with no limit. The
 * file is read in 64 KiB chunks until ReadFile returns zero bytes. A read failure or an overrun of
 * the limit empties the output, so callers never see part of a file.
 */
#include "read_file_win.h"

#include <limits>

#include "file_handle_win.h"

namespace pelwark {

FileResult ReadFileLimited(const std::wstring& path, size_t max_bytes, std::string& bytes) {
    bytes.clear();
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return IsNotFoundError(GetLastError()) ? FileResult::NotFound : FileResult::Failed;
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr)) {
            bytes.clear();
            return FileResult::Failed;
        }
        if (got == 0) return FileResult::Ok;
        // Checked while reading, so a file that grows meanwhile is caught too.
        if (got > max_bytes - bytes.size()) {
            bytes.clear();
            return FileResult::Failed;
        }
        bytes.append(chunk, got);
    }
}

std::string ReadFileToString(const std::wstring& path) {
    std::string bytes;
    // The result is ignored: NotFound and Failed both leave bytes empty.
    ReadFileLimited(path, std::numeric_limits<size_t>::max(), bytes);
    return bytes;
}

}  // namespace pelwark
