#include "command_line.h"

namespace pelwark::host {

// Backslashes are literal except before a quote, where 2n of them read as n and escape nothing:
// so n backslashes before an escaped quote become 2n + 1, and n before the closing quote 2n.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');  // before the closing quote
  line += L'"';
}

std::wstring BuildCommandLine(const std::wstring& image, const std::vector<std::wstring>& arguments) {
  std::wstring line;
  AppendArgument(line, image);
  for (const std::wstring& argument : arguments) AppendArgument(line, argument);
  return line;
}

}  // namespace pelwark::host
