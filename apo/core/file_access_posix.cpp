#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "path_text.h"

namespace pelwark::windows_apo {

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::wstring& path) {
    Close();
    handle_ = ::open(NarrowPathText(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (handle_ != -1 && (::fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode))) {
        Close();  // a directory is no file to read, as on Windows
    }
    return handle_ != -1;
}

bool InputFile::Size(uint64_t& size) {
    struct stat status {};
    if (handle_ == -1 || ::fstat(static_cast<int>(handle_), &status) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool InputFile::ReadFromStart(void* destination, size_t count) {
    if (handle_ == -1 || ::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) return false;
    auto* bytes = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const ssize_t read = ::read(static_cast<int>(handle_), bytes, count);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        bytes += read;
        count -= static_cast<size_t>(read);
    }
    return true;
}

void InputFile::Close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path, uint32_t& error) {
    Close();
    handle_ = ::open(NarrowPathText(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    error = handle_ == -1 ? static_cast<uint32_t>(errno) : 0;
    return handle_ != -1;
}

bool OutputFile::WriteSome(const void* data, uint32_t count, uint32_t& written) {
    written = 0;
    if (handle_ == -1) return false;
    ssize_t done;
    do {
        done = ::write(static_cast<int>(handle_), data, count);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return false;
    written = static_cast<uint32_t>(done);
    return true;
}

bool OutputFile::Close() {
    bool ok = true;
    if (handle_ != -1) ok = ::close(static_cast<int>(handle_)) == 0;
    handle_ = -1;
    return ok;
}

bool ReplaceFileWith(const std::wstring& source, const std::wstring& target, uint32_t& error) {
    const bool ok = std::rename(NarrowPathText(source).c_str(), NarrowPathText(target).c_str()) == 0;
    error = ok ? 0 : static_cast<uint32_t>(errno);
    return ok;
}

void DeleteFileQuietly(const std::wstring& path) { ::unlink(NarrowPathText(path).c_str()); }

void SleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace pelwark::windows_apo
