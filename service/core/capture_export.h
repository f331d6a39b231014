// The service's side of a capture export: clearing the old files and telling when new ones are
// complete.
#pragma once

#include <cstdint>
#include <string>

#include "service_files.h"

namespace pelwark {

// Removes the four capture files (links, not their targets). A missing file is fine; any other
// failure is reported (error names the first file that stayed), so that an export is not posted
// while stale files could pass for fresh ones.
bool DeleteCaptureFiles(ServiceFiles& files, std::string& error);

// True when all four files are regular and non-empty. bytes sums the sizes of the files checked
// before the first failing one (all four when true).
bool CaptureExportReady(ServiceFiles& files, uint64_t& bytes);

}  // namespace pelwark
