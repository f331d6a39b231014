// The current local time as broken-down fields, on either target.
#pragma once

#include <ctime>

namespace pelwark {

// False (and out zeroed) when the conversion fails.
bool LocalTimeNow(std::tm& out);

}  // namespace pelwark
