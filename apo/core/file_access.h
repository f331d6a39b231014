// Whole-file reads and writes used at lock time and by capture exports.
// Thin platform layer: CreateFileW/ReadFile/WriteFile/MoveFileExW on Windows, POSIX files elsewhere.
#ifndef PELWARK_APO_FILE_ACCESS_H
#define PELWARK_APO_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelwark::windows_apo {

// A file opened for binary reading that denies no other reader or writer.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open(const std::wstring& path);
    bool Size(uint64_t& size);
    // Reads exactly count bytes from the start of the file.
    bool ReadFromStart(void* destination, size_t count);
    void Close();

private:
    intptr_t handle_ = -1;
};

// A file created (or truncated) for writing that others may read meanwhile.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with the system error number in error.
    bool Create(const std::wstring& path, uint32_t& error);
    // One write call of at most 1 MiB; written receives what the system took.
    bool WriteSome(const void* data, uint32_t count, uint32_t& written);
    // False when the data could not be committed.
    bool Close();

private:
    intptr_t handle_ = -1;
};

// Replaces target by source (MoveFileExW with MOVEFILE_REPLACE_EXISTING); false with the
// system error number in error.
bool ReplaceFileWith(const std::wstring& source, const std::wstring& target, uint32_t& error);

// Deletes a file; failures are ignored.
void DeleteFileQuietly(const std::wstring& path);

void SleepMilliseconds(uint32_t milliseconds);

}  // namespace pelwark::windows_apo

#endif
