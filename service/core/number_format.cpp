/*
 * Formats a double with std::to_chars in general notation, which uses no locale, and gives "0"
 * when to_chars fails.
 */
#include "number_format.h"

#include <charconv>

namespace pelwark {

std::string FormatGeneral(double value, int significant_digits) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      std::chars_format::general, significant_digits);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

}  // namespace pelwark
