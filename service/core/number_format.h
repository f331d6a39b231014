// Numbers for the JSON the service writes: the text of printf's %.<digits>g in the classic
// locale, produced without printf so that both targets give the same bytes (two exponent
// digits at least, no locale).
#pragma once

#include <string>

namespace pelwark {

std::string FormatGeneral(double value, int significant_digits);

}  // namespace pelwark
