// Where the service's own program lies: the engine library and the built-in web root sit beside it.
#pragma once

#include <string>

namespace pelwark {

// The directory of the running executable; empty when its path cannot be read in full.
std::wstring ExecutableDirectory();

}  // namespace pelwark
