// The EQ document: what GET and PUT of the EQ carry and what a preset file holds.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "control_records.h"

namespace pelwark {

// {"bypass":B,"fade_ms":N,"bands":[{"type":T,"freq_hz":N,"gain_db":N,"q":N},...15]} without
// whitespace; numbers as %g with 6 significant digits. The generation is not part of it.
void EqToJson(std::ostream& sink, const EqSettings& settings);

// Reads the 15 bands (required) and bypass and fade_ms (kept when absent) into target. On false,
// error holds the first failing check's message and target may hold some new bands already:
// callers discard it.
bool ParseEqRequest(std::string_view body, EqSettings& target, std::string& error);

}  // namespace pelwark
