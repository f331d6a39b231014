/*
 * Reports the engine's version numbers, skipping any null pointer.
 */
#include "nrx.h"

extern "C" NRX_API void nrx_get_version(int* major, int* minor, int* patch) {
    if (major) *major = 1;
    if (minor) *minor = 10;
    if (patch) *patch = 0;
}
