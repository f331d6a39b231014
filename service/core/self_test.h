// The service's built-in check of its pure building blocks and of a control block round trip.
#pragma once

#include <string>

namespace pelwark {

using TokenGenerator = std::string (*)();

// Every case runs whatever the earlier ones gave; true when all hold. The control block is a
// private one named after process_id, so a running service is not disturbed.
bool RunSelfTestCases(TokenGenerator generate_token, unsigned long process_id);

extern const char kSelfTestPassed[];  // the verdict lines, each ending in "\n"
extern const char kSelfTestFailed[];

}  // namespace pelwark
