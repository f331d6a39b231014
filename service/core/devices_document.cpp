/*
 * Builds the JSON body of the devices document. DevicesToJson opens one object, writes the render
 * list and then the capture list through EndpointsToJson, then the four default and selected ids
 * and the error code. Only the render list asks the platform about each endpoint, adding its
 * binding state as "apo_bound".
 */
#include "devices_document.h"

namespace pelwark {

namespace {

// Digit count given to JsonWriter::Number for every peak value.
constexpr int kDevicesDigits = 6;

}  // namespace

void EndpointsToJson(JsonWriter& json, std::string_view key, const std::vector<EndpointRecord>& list,
                     bool render, ServicePlatform& platform) {
    json.BeginArray(key);
    for (const EndpointRecord& record : list) {
        json.BeginObject();
        json.String("id", record.id);
        json.String("name", record.name);
        json.Bool("is_default", record.is_default);
        json.Bool("is_selected", record.is_selected);
        json.Number("peak", record.peak, kDevicesDigits);
        json.StringArray("sessions", record.sessions);
        if (render) {
            // binding starts with bound false, and the call's return value is not checked, so
            // "apo_bound" is whatever bound holds after the lookup.
            EndpointBindResult binding;
            platform.GetEndpointBindingStatus(record.id, binding);
            json.Bool("apo_bound", binding.bound);
        }
        json.EndObject();
    }
    json.EndArray();
}

std::string DevicesToJson(const DevicesSnapshot& snapshot, ServicePlatform& platform) {
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    EndpointsToJson(json, "render", snapshot.render, true, platform);
    EndpointsToJson(json, "capture", snapshot.capture, false, platform);
    json.String("default_render_endpoint_id", snapshot.default_render_endpoint_id);
    json.String("default_capture_endpoint_id", snapshot.default_capture_endpoint_id);
    json.String("selected_render_endpoint_id", snapshot.selected_render_endpoint_id);
    json.String("selected_capture_endpoint_id", snapshot.selected_capture_endpoint_id);
    json.Signed("error_code", snapshot.error_code);
    json.EndObject();
    return out;
}

}  // namespace pelwark
