/*
 * Holds the file names of the four web UI texts, maps an index to the matching field, and puts a
 * local-time stamp into pages in place of a placeholder.
 */
#include "web_ui_texts.h"

#include <cstring>
#include <ctime>

#include "local_time.h"

namespace pelwark {

const std::array<const char*, 4> kWebUiFileNames = {
    "index.html", "advanced.html", "pelwark-eq.js", "help.html"};

// The index follows kWebUiFileNames order; any index from 4 up gives nullptr.
std::string* WebUiTextFor(WebUiTexts& texts, size_t index) {
    switch (index) {
        case 0: return &texts.index_html;
        case 1: return &texts.advanced_html;
        case 2: return &texts.eq_js;
        case 3: return &texts.help_html;
        default: return nullptr;
    }
}

const char kWebUiStampPlaceholder[] = "__PELWARK_UI_STAMP__";

void StampWebPage(std::string& page, std::string_view stamp) {
    const size_t placeholder_length = std::strlen(kWebUiStampPlaceholder);
    size_t at = 0;
    while ((at = page.find(kWebUiStampPlaceholder, at)) != std::string::npos) {
        page.replace(at, placeholder_length, stamp);
        // Resuming after the inserted stamp keeps a stamp that itself contains the placeholder
        // from being replaced again without end.
        at += stamp.size();
    }
}

std::string WebUiStampNow() {
    std::tm local{};
    if (!LocalTimeNow(local)) return {};
    char buffer[32];
    // strftime returns 0 when the text would not fit; this format's 19 characters fit in 32.
    const size_t length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

}  // namespace pelwark
