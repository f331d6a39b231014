#include "file_access.h"

#include <windows.h>

namespace pelwark::windows_apo {

namespace {
HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}
}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::wstring& path) {
    Close();
    handle_ = FromHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle_ != -1;
}

bool InputFile::Size(uint64_t& size) {
    LARGE_INTEGER value{};
    if (handle_ == -1 || !GetFileSizeEx(AsHandle(handle_), &value) || value.QuadPart < 0) return false;
    size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

bool InputFile::ReadFromStart(void* destination, size_t count) {
    if (handle_ == -1) return false;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) return false;
    auto* bytes = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const DWORD piece = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
        DWORD read = 0;
        if (!ReadFile(AsHandle(handle_), bytes, piece, &read, nullptr) || read == 0) return false;
        bytes += read;
        count -= read;
    }
    return true;
}

void InputFile::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path, uint32_t& error) {
    Close();
    handle_ = FromHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    error = handle_ == -1 ? GetLastError() : 0;
    return handle_ != -1;
}

bool OutputFile::WriteSome(const void* data, uint32_t count, uint32_t& written) {
    DWORD done = 0;
    const bool ok = handle_ != -1 && WriteFile(AsHandle(handle_), data, count, &done, nullptr);
    written = done;
    return ok;
}

bool OutputFile::Close() {
    bool ok = true;
    if (handle_ != -1) ok = CloseHandle(AsHandle(handle_)) != 0;
    handle_ = -1;
    return ok;
}

bool ReplaceFileWith(const std::wstring& source, const std::wstring& target, uint32_t& error) {
    const bool ok = MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    error = ok ? 0 : GetLastError();
    return ok;
}

void DeleteFileQuietly(const std::wstring& path) { DeleteFileW(path.c_str()); }

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace pelwark::windows_apo
