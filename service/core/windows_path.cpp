#include "windows_path.h"

namespace pelwark {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Length of the root name: "X:" or "\\server" (also "\\?\" and "\\.\" prefixes as a server).
size_t RootNameLength(std::wstring_view path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return 2;
    if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        size_t end = 2;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        return end;
    }
    return 0;
}

// Root name plus the separators of the root directory that follow it.
size_t RootLength(std::wstring_view path) {
    size_t end = RootNameLength(path);
    while (end < path.size() && IsSeparator(path[end])) ++end;
    return end;
}

}  // namespace

std::wstring JoinWindowsPath(std::wstring_view base, std::wstring_view element) {
    std::wstring out(base);
    const bool drive_only = RootNameLength(base) == 2 && base.size() == 2;
    if (!out.empty() && !IsSeparator(out.back()) && !drive_only) out.push_back(L'\\');
    out.append(element);
    return out;
}

std::wstring RemoveLastWindowsPathElement(std::wstring_view path) {
    const size_t root = RootLength(path);
    if (path.size() <= root) return std::wstring(path);
    if (IsSeparator(path.back())) return std::wstring(path.substr(0, path.size() - 1));
    size_t cut = path.size();
    while (cut > root && !IsSeparator(path[cut - 1])) --cut;  // drop the element
    while (cut > root && IsSeparator(path[cut - 1])) --cut;   // and the separators before it
    return std::wstring(path.substr(0, cut));
}

}  // namespace pelwark
