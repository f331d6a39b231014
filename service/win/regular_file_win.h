// Whether a path leads to a regular file, for the probes that must not mistake a directory or a
// dangling link for the file they look for.
#pragma once

#include <string>

namespace pelwark {

// Follows symbolic links; a directory, a junction, a link whose target is missing or anything
// that cannot be opened is not one.
bool IsRegularFile(const std::wstring& path);

}  // namespace pelwark
