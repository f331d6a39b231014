// The checks every request passes before a route sees it.
#pragma once

#include <cstdint>
#include <string_view>

#include "http_request.h"

namespace pelwark {

// "host" must be exactly "127.0.0.1:<port>", or "localhost:<port>" in any letter case.
bool IsLocalHostHeader(const HttpRequest& request, uint16_t port);

// No "origin" header passes; otherwise "http://127.0.0.1:<port>" exactly, or
// "http://localhost:<port>" in any letter case.
bool IsLocalOrigin(const HttpRequest& request, uint16_t port);

// Same bytes, in a time that depends only on the longer length.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// A supplied --token may hold only [A-Za-z0-9._~-]: it travels in a header that is trimmed and
// in the page address, where spaces, '&', '#', '%' or quotes would break it.
bool IsUrlSafeToken(std::string_view token);

}  // namespace pelwark
