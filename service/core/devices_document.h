// GET /api/v1/devices: the active endpoints of both directions, defaults and the selection.
#pragma once

#include <string>
#include <vector>

#include "endpoints_records.h"
#include "json_writer.h"
#include "service_platform.h"

namespace pelwark {

std::string DevicesToJson(const DevicesSnapshot& snapshot, ServicePlatform& platform);

// Writes one endpoint list as the value of key. A render list carries "apo_bound" for every
// entry, looked up with GetEndpointBindingStatus (false when the lookup fails).
void EndpointsToJson(JsonWriter& json, std::string_view key, const std::vector<EndpointRecord>& list,
                     bool render, ServicePlatform& platform);

}  // namespace pelwark
