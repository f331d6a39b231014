// The service's stop flag: the console handler sets it, the accept loop and long downloads
// check it.
#pragma once

#include <atomic>

namespace pelwark {

extern std::atomic<bool> StopRequested;

}  // namespace pelwark
