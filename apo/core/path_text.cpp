/*
 * Keeps the path up to its last '\\' or '/': "dir/x.bin" gives "dir/".
 */
#include "path_text.h"

namespace pelwark::windows_apo {

std::wstring ParentDirectoryWithSeparator(const std::wstring& path) {
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    return path.substr(0, last + 1);
}

}  // namespace pelwark::windows_apo
