#include "web_files_win.h"

#include <windows.h>

#include <new>

#include "read_file_win.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

std::wstring DefaultWebRoot() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"web";
    return JoinWindowsPath(RemoveLastWindowsPathElement(exe), L"web");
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
