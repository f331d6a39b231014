// Zero-filled buffers straight from the platform's page allocator, so that even a buffer of many
// megabytes costs no fill pass: its pages are zero when first touched.
// Thin platform layer: VirtualAlloc on Windows, calloc (fresh zero pages for large sizes) elsewhere.
#ifndef PELWARK_APO_ZEROED_MEMORY_H
#define PELWARK_APO_ZEROED_MEMORY_H

#include <cstddef>

namespace pelwark::windows_apo {

class ZeroedFloats {
public:
    ZeroedFloats() = default;
    ~ZeroedFloats() { Release(); }
    ZeroedFloats(const ZeroedFloats&) = delete;
    ZeroedFloats& operator=(const ZeroedFloats&) = delete;

    // Replaces what is held by count zeros; false, holding nothing, when the platform refuses.
    bool Allocate(size_t count);
    void Release();

    float* data() const { return data_; }
    size_t size() const { return size_; }

private:
    float* data_ = nullptr;
    size_t size_ = 0;
};

// The size of a memory page, the unit in which the platform hands out zeroed memory.
size_t MemoryPageBytes();

}  // namespace pelwark::windows_apo

#endif
