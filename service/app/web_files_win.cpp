#include "web_files_win.h"

#include <new>

#include "executable_directory_win.h"
#include "read_file_win.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

std::wstring DefaultWebRoot() {
    // Without the executable's directory, "web" in the current one.
    return JoinWindowsPath(ExecutableDirectory(), L"web");
}

bool LoadWebUiTexts(const std::wstring& web_root, WebUiTexts& texts, std::wstring& failed_path) {
    for (size_t i = 0; i < kWebUiFileNames.size(); ++i) {
        const std::wstring path = JoinWindowsPath(web_root, Utf8ToWide(kWebUiFileNames[i]));
        std::string* text = WebUiTextFor(texts, i);
        try {
            *text = ReadFileToString(path);
        } catch (const std::bad_alloc&) {
            text->clear();  // too large to hold counts as unreadable
        }
        if (text->empty()) {
            failed_path = path;
            return false;
        }
    }
    const std::string stamp = WebUiStampNow();
    StampWebPage(texts.index_html, stamp);
    StampWebPage(texts.advanced_html, stamp);
    return true;
}

}  // namespace pelwark
