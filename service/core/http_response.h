// Responses: one header block with the fixed security headers, one send loop.
#pragma once

#include <string_view>

#include "byte_stream.h"

namespace pelwark {

extern const char kContentSecurityPolicy[];

// Connection: close, Cache-Control: no-store and X-Content-Type-Options: nosniff, each line ended
// by CR LF: every response carries them, the capture download included.
extern const char kFixedResponseHeaders[];

// True when every byte was sent; an empty input succeeds at once.
bool SendAll(ByteSink& sink, std::string_view bytes);

// Status line (always HTTP/1.1), Content-Type, Content-Length, Connection: close,
// Cache-Control: no-store, X-Content-Type-Options: nosniff, Content-Security-Policy, body.
// A send failure is not reported: a peer that went away just loses the response.
void WriteHttpResponse(ByteSink& sink, int status, std::string_view reason,
                       std::string_view content_type, std::string_view body);

// {"error":"<escaped message>"} as "application/json; charset=utf-8".
void WriteJsonError(ByteSink& sink, int status, std::string_view reason, std::string_view message);

}  // namespace pelwark
