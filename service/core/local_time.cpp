/*
 * Fills out with the current local time using the platform's reentrant conversion, zeroing it
 * first.
 */
#include "local_time.h"

namespace pelwark {

bool LocalTimeNow(std::tm& out) {
    out = std::tm{};
    const std::time_t now = std::time(nullptr);
#ifdef _WIN32
    return localtime_s(&out, &now) == 0;
#else
    return localtime_r(&now, &out) != nullptr;
#endif
}

}  // namespace pelwark
