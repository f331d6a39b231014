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

// The newest last-write time of the four files, in seconds since 1970-01-01 UTC: when the export
// on disk was written, which may be long before this service started. False when one of the
// times cannot be read.
bool CaptureExportWriteTime(ServiceFiles& files, int64_t& unix_seconds);

}  // namespace pelwark
