// The engine library's version for the banner and the status document.
#pragma once

#include <string>

namespace pelwark {

// "major.minor.patch" of the nrx.dll beside the executable, else "not found" (no such regular
// file), "unavailable" (it does not load) or "unknown". Never fails.
std::string ProbeEngineVersion();

}  // namespace pelwark
