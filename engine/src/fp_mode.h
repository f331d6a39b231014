#pragma once

#include <xmmintrin.h>

namespace nrx {

// Sets flush-to-zero and denormals-are-zero for its lifetime and then restores the caller's
// MXCSR exactly (status flags included), so denormals never slow the processing down.
class FlushDenormals {
public:
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved_;
};

}  // namespace nrx
