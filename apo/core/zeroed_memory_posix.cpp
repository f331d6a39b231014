#include "zeroed_memory.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace pelwark::windows_apo {

bool ZeroedFloats::Allocate(size_t count) {
    Release();
    if (count == 0) return true;
    if (count > SIZE_MAX / sizeof(float)) return false;
    // Large sizes come as fresh anonymous pages, which the C library knows are zero already.
    data_ = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!data_) return false;
    size_ = count;
    return true;
}

void ZeroedFloats::Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

size_t MemoryPageBytes() {
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? static_cast<size_t>(bytes) : 4096;
}

}  // namespace pelwark::windows_apo
