// The service's side of a capture export: clearing the way for new files, refusing an export that
// no effect is there to write, and telling when new files are complete.
#pragma once

#include <cstdint>
#include <string>

#include "host_status_records.h"
#include "service_files.h"

namespace pelwark {

// Removes the four capture files (links, not their targets). A missing file is fine; any other
// failure is reported (error names the first file that stayed), so that an export is not posted
// while stale files could pass for fresh ones.
bool DeleteCaptureFiles(ServiceFiles& files, std::string& error);

// Before an export is posted, so that only its files count as ready: a complete export on offer
// is renamed aside (the effect deletes it when its export succeeds and puts it back when it
// fails), and anything less is deleted. False with the reason in error when a file stays in the
// way; the export on offer is then left in place.
bool SetAsideCaptureFiles(ServiceFiles& files, std::string& error);

// Puts an export that was set aside back in place when no complete export is there: for an
// export that no effect will carry out. True when it did.
bool PutBackCaptureFiles(ServiceFiles& files);

// True when the audio engine probe shows that no effect is loaded to carry an export out (the
// question stays open when the engine could not be looked at): message then says so in words,
// and whether the export on offer is kept. Nothing is deleted; an export set aside for an
// earlier export that no effect took is put back first.
bool RefuseExportWithoutEffect(const AudioEngineStatus& engine, ServiceFiles& files, std::string& message);

// True when all four files are regular and non-empty. bytes sums the sizes of the files checked
// before the first failing one (all four when true).
bool CaptureExportReady(ServiceFiles& files, uint64_t& bytes);

// The newest last-write time of the four files, in seconds since 1970-01-01 UTC: when the export
// on disk was written, which may be long before this service started. False when one of the
// times cannot be read.
bool CaptureExportWriteTime(ServiceFiles& files, int64_t& unix_seconds);

}  // namespace pelwark
