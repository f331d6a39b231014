// Serves exactly one HTTP request on one accepted connection: the local-origin gate, the web UI
// files without a token, and the /api/v1 routes behind the session token.
#pragma once

#include <cstdint>
#include <string_view>

#include "byte_stream.h"
#include "control_access.h"
#include "endpoints_records.h"
#include "service_platform.h"
#include "web_ui_texts.h"

namespace pelwark {

// Writes one response into the connection; the capture download goes as a stream that the
// connection makes piece by piece (one that fails after its head ends without more bytes). The
// caller sends what was written, then ends the connection.
void HandleRequest(HttpConnection& connection, uint16_t port, std::string_view session_token,
                   const WebUiTexts& web, ControlBlockView bridge, EndpointSelection& selection,
                   ServicePlatform& platform);

}  // namespace pelwark
