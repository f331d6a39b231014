/*
 * Checks that a request names this local service by host and origin, compares session tokens
 * without early exit, and vets a supplied token's characters.
 */
#include "request_gate.h"

#include <string>

#include "text_util.h"

namespace pelwark {

namespace {

bool MatchesLocalAddress(const std::string& value, std::string_view scheme, uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    const std::string numeric = std::string(scheme) + "127.0.0.1" + suffix;
    // The numeric form must match byte for byte, while the name form is compared after
    // lowercasing.
    if (value == numeric) return true;
    return ToLowerAscii(value) == std::string(scheme) + "localhost" + suffix;
}

}  // namespace

bool IsLocalHostHeader(const HttpRequest& request, uint16_t port) {
    const auto found = request.headers.find("host");
    if (found == request.headers.end()) return false;
    return MatchesLocalAddress(found->second, "", port);
}

bool IsLocalOrigin(const HttpRequest& request, uint16_t port) {
    const auto found = request.headers.find("origin");
    // A request without an origin header, as sent by non-browser clients, passes this check.
    if (found == request.headers.end()) return true;
    return MatchesLocalAddress(found->second, "http://", port);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    const size_t longer = a.size() > b.size() ? a.size() : b.size();
    // Seeding with the length XOR keeps "ab" from matching "ab\0", even though zero padding makes
    // their bytes compare equal.
    size_t difference = a.size() ^ b.size();
    for (size_t i = 0; i < longer; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<size_t>(x ^ y);
    }
    return difference == 0;
}

bool IsUrlSafeToken(std::string_view token) {
    for (const char c : token) {
        // Only unreserved URL characters pass, and an empty token passes too.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '~' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace pelwark
