// Every kernel table this CPU can run, the baseline first: what the kernel tests compare and the
// benchmark measures.
#pragma once

#include <vector>

#include "cpu_features.h"
#include "kernels.h"

namespace nrx_test {

inline std::vector<const nrx::Kernels*> kernel_tables_on_this_cpu() {
    std::vector<const nrx::Kernels*> tables = {&nrx::kernels_sse2()};
    if (nrx::cpu_has_avx2_fma_f16c()) tables.push_back(&nrx::kernels_avx2());
    if (nrx::cpu_has_avx512()) tables.push_back(&nrx::kernels_avx512());
    return tables;
}

}  // namespace nrx_test
