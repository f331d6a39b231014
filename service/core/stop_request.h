// The service's stop flag: the console handler sets it, the loop that serves the connections and
// long downloads check it.
#pragma once

#include <atomic>

namespace pelwark {

extern std::atomic<bool> StopRequested;

}  // namespace pelwark
