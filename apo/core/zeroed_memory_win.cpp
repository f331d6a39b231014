/*
 * Windows half of ZeroedFloats: VirtualAlloc reserves and commits the pages, VirtualFree releases
 * them, and GetSystemInfo gives the page size, using 4,096 when it reports 0.
 */
#include "zeroed_memory.h"

#include <windows.h>

#include <cstdint>

namespace pelwark::windows_apo {

bool ZeroedFloats::Allocate(size_t count) {
    Release();
    if (count == 0) return true;
    // Keeps count * sizeof(float) from overflowing size_t.
    if (count > SIZE_MAX / sizeof(float)) return false;
    // Committed pages are zero-filled by the system when first touched.
    void* pages = VirtualAlloc(nullptr, count * sizeof(float), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) return false;
    data_ = static_cast<float*>(pages);
    size_ = count;
    return true;
}

void ZeroedFloats::Release() {
    // MEM_RELEASE takes size 0 and the base address VirtualAlloc returned.
    if (data_) VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
    size_ = 0;
}

size_t MemoryPageBytes() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize ? info.dwPageSize : 4096;
}

}  // namespace pelwark::windows_apo
