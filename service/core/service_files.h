// The file system and registry operations behind presets and capture export. Windows provides
// the real implementation (wide paths throughout); tests use an in-memory one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelwark {

enum class FileResult {
    Ok,
    NotFound,  // the entry does not exist
    Failed,    // any other failure
};

// What a capture file name in the directory holds, examined without following links.
enum class CaptureEntryKind {
    RegularFile,
    Missing,           // absent, a directory, a symbolic link or a junction
    SizeUnreadable,
};

// One capture file opened once (links not followed) for both zip passes.
class CaptureFileReader {
public:
    virtual ~CaptureFileReader() = default;
    virtual uint64_t Size() const = 0;  // of the open file, read when it was opened
    virtual bool Rewind() = 0;
    // Bytes delivered (0 at the end of the file), or negative on a read error.
    virtual long long Read(char* buffer, size_t capacity) = 0;
};

enum class CaptureOpenResult {
    Opened,
    Missing,         // absent, or the open entry is not a regular file
    SizeUnreadable,
    CannotOpen,      // it exists but could not be opened (sharing, access)
};

class ServiceFiles {
public:
    virtual ~ServiceFiles() = default;

    // The registry's "CaptureDirectory" value; false when it is missing or unusable.
    virtual bool ReadCaptureDirectorySetting(std::wstring& value) = 0;

    virtual CaptureEntryKind InspectCaptureEntry(const std::wstring& path, uint64_t& size) = 0;
    virtual CaptureOpenResult OpenCaptureFile(const std::wstring& path,
                                              std::unique_ptr<CaptureFileReader>& file) = 0;
    // When the entry itself (links not followed) was last written, in seconds since
    // 1970-01-01 UTC; false when that cannot be read.
    virtual bool ReadLastWriteTime(const std::wstring& path, int64_t& unix_seconds) = 0;
    // Removes a file or a link (never a link's target).
    virtual FileResult RemoveEntry(const std::wstring& path) = 0;
    // Renames a file within its directory, replacing any file of the new name.
    virtual FileResult RenameFile(const std::wstring& from, const std::wstring& to) = 0;

    // Names of the regular files directly in dir, links followed, in enumeration order.
    // False when the directory cannot be opened.
    virtual bool ListRegularFiles(const std::wstring& dir, std::vector<std::wstring>& names) = 0;
    // The whole file; Failed also when it is larger than max_bytes.
    virtual FileResult ReadSmallFile(const std::wstring& path, size_t max_bytes,
                                     std::string& bytes) = 0;
    virtual bool CreateDirectories(const std::wstring& dir) = 0;
    // Writes path + ".tmp", flushes it and moves it over path, so a failure leaves any old
    // file as it was.
    virtual bool ReplaceFileContents(const std::wstring& path, std::string_view bytes) = 0;
};

}  // namespace pelwark
