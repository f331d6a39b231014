#pragma once

namespace nrx_test {

// Number of global operator new calls so far (native builds replace the allocation functions).
long allocations_so_far();

}  // namespace nrx_test
