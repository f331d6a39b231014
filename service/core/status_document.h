// GET /api/v1/status: everything the browser shows about the effect in one compact document.
#pragma once

#include <string>
#include <string_view>

#include "control_access.h"
#include "endpoints_records.h"
#include "service_platform.h"

namespace pelwark {

// The engine's version for display; start-up stores it once before the first request.
extern std::string AlgorithmVersionText;

extern const char kServiceVersion[];  // "1.2.0"

// Reads the control block, the host probes and the binding of render_endpoint_id (UTF-8; empty
// when there is no render endpoint) afresh. Never fails: unreadable sources give their defaults.
std::string BuildStatusJson(ControlBlockView bridge, const RenderVolumeStatus& render,
                            std::string_view render_endpoint_id, ServicePlatform& platform);

}  // namespace pelwark
