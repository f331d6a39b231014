#include "stop_request.h"

namespace pelwark {

std::atomic<bool> StopRequested{false};

}  // namespace pelwark
