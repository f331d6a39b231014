// The session token that every API request must carry.
#pragma once

#include <string>

namespace pelwark {

// 24 bytes from the system's preferred random generator as 48 lower-case hex digits; empty when
// the generator fails.
std::string GenerateSessionToken();

}  // namespace pelwark
