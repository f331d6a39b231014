// The rule for EQ preset names, applied to the URL-decoded name before any file is touched.
#pragma once

#include <string_view>

namespace pelwark {

// 1 to 64 bytes of ASCII letters, digits, space, '-', '_' or bytes from 0x80 up, not beginning
// or ending with a space. The bytes must also be well-formed UTF-8 (so the file name is exactly
// the name) and must not spell a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any
// letter case, superscript 1-3 included), which would open a device instead of a file.
bool IsValidPresetName(std::string_view name);

}  // namespace pelwark
