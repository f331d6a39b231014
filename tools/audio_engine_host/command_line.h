// The command line that starts a program with a list of arguments, quoted so that the program's
// parser (the C runtime's, and CommandLineToArgvW) reads back exactly those arguments.
#pragma once

#include <string>
#include <vector>

namespace pelwark::host {

// Appends argument to line, after a space when line is not empty: as it is when nothing in it
// needs quoting, otherwise in quotes, with each quote and the backslashes before a quote escaped.
void AppendArgument(std::wstring& line, const std::wstring& argument);

// image first, then each argument. The parsers read the first word by simpler rules (quotes, no
// escapes), which a path to a program (no quote, no trailing backslash) meets quoted this way too.
std::wstring BuildCommandLine(const std::wstring& image, const std::vector<std::wstring>& arguments);

}  // namespace pelwark::host
