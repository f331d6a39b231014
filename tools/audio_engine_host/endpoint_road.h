// The audio engine's road for one render endpoint: open the endpoint, load the render effect when
// the endpoint's effect chain holds it (as the real engine does when it builds the graph), run
// the signal through it at the device's pace and play the result, until stop is set.
#pragma once

#include <atomic>
#include <cstdio>

#include "host_options.h"

namespace pelwark::host {

// Returns the exit code; the report lines go to out, failures to err. The caller has joined
// COM's multithreaded apartment.
int PlayOnEndpoint(const HostOptions& options, const std::atomic<bool>& stop, std::FILE* out,
                   std::FILE* err);

}  // namespace pelwark::host
