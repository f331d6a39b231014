/*
 * Builds each response whole in one string and hands it to SendAll. The string holds the status
 * line, Content-Type, Content-Length taken from the body size, the fixed headers, the
 * Content-Security-Policy header and the body. SendAll keeps sending because a sink may take fewer
 * bytes than it is offered. WriteJsonError escapes a message into the error object and sends it as
 * a JSON response.
 */
#include "http_response.h"

#include <climits>
#include <string>

#include "json_fields.h"

namespace pelwark {

// Allows same-origin sources only, plus inline script and style and data: images. frame-ancestors
// 'none' forbids embedding the pages in any frame.
const char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'";

const char kFixedResponseHeaders[] =
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n";

bool SendAll(ByteSink& sink, std::string_view bytes) {
    while (!bytes.empty()) {
        // Send takes an int count, so a view longer than INT_MAX goes out in several calls.
        const int count = bytes.size() > static_cast<size_t>(INT_MAX)
                              ? INT_MAX
                              : static_cast<int>(bytes.size());
        const int sent = sink.Send(bytes.data(), count);
        // A count above what was offered is treated as failure, because removing it would run past
        // the end of the view.
        if (sent <= 0 || sent > count) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void WriteHttpResponse(ByteSink& sink, int status, std::string_view reason,
                       std::string_view content_type, std::string_view body) {
    std::string response;
    response.reserve(512 + body.size());
    response += "HTTP/1.1 ";
    response += std::to_string(status);
    response += ' ';
    response += reason;
    response += "\r\nContent-Type: ";
    response += content_type;
    response += "\r\nContent-Length: ";
    response += std::to_string(body.size());
    response += "\r\n";
    response += kFixedResponseHeaders;
    response += "Content-Security-Policy: ";
    response += kContentSecurityPolicy;
    response += "\r\n\r\n";
    response += body;
    // The result is dropped on purpose, as the header states.
    SendAll(sink, response);
}

void WriteJsonError(ByteSink& sink, int status, std::string_view reason, std::string_view message) {
    // Only the message is escaped. The status and reason go into the status line as given.
    const std::string body = "{\"error\":\"" + JsonEscape(message) + "\"}";
    WriteHttpResponse(sink, status, reason, "application/json; charset=utf-8", body);
}

}  // namespace pelwark
