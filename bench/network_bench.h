// The mask network's sections of engine_bench: real-time factors for both blob types, the
// network against the memory floor, and the matrix products against OpenBLAS.
#pragma once

namespace bench {

// Which kernels and which OpenBLAS core this run measures.
void print_network_setup();
void real_time_factors();
void network_against_memory_floor();
void products_against_openblas();
// In the run that products_against_openblas() starts to measure OpenBLAS on the core it picks
// itself: runs that section alone and returns true.
bool openblas_section_only();

}  // namespace bench
