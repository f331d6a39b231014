// The four web UI files, read once at start-up and served from memory.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pelwark {

struct WebUiTexts {
    std::string index_html;
    std::string advanced_html;
    std::string eq_js;
    std::string help_html;
};

// In the order start-up reads them.
extern const std::array<const char*, 4> kWebUiFileNames;  // index, advanced, eq script, help
std::string* WebUiTextFor(WebUiTexts& texts, size_t index);

extern const char kWebUiStampPlaceholder[];  // "__PELWARK_UI_STAMP__"

// Replaces every placeholder by the stamp, resuming after each inserted stamp.
void StampWebPage(std::string& page, std::string_view stamp);

// "%Y-%m-%d %H:%M:%S" of the current local time; empty when the conversion fails.
std::string WebUiStampNow();

}  // namespace pelwark
