/*
 * Checks the response writers and the request gate. WriteHttpResponse and WriteJsonError must put
 * out a status line, a fixed set of headers in order, then the body, all through a CollectingSink
 * that can take only a few bytes per call or fail part-way. SendAll must keep sending after
 * partial sends and give up at the first failed one. The gate functions must accept only exact
 * loopback Host and Origin forms for the given port, compare strings by both length and bytes, and
 * allow only URL-safe token characters.
 */
#include <gtest/gtest.h>

#include "fake_streams.h"
#include "http_response.h"
#include "request_gate.h"

namespace pelwark {
namespace {

using testing::CollectingSink;

TEST(WriteHttpResponse, WritesFixedHeadersInOrderThenBody) {
    CollectingSink sink;
    sink.accept_per_call = 7;  // SendAll must carry on after partial sends
    // The body is 11 bytes, so Content-Length must read 11. At 7 bytes a call the response needs
    // many sends, and any remainder left unsent would break the exact comparison below.
    WriteHttpResponse(sink, 200, "OK", "application/json", "{\"ok\":true}");
    EXPECT_EQ(sink.bytes,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 11\r\n"
              "Connection: close\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Content-Security-Policy: default-src 'self'; script-src 'self' 'unsafe-inline'; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
              "frame-ancestors 'none'\r\n"
              "\r\n"
              "{\"ok\":true}");
}

TEST(WriteJsonError, BodyIsOneEscapedErrorMember) {
    CollectingSink sink;
    WriteJsonError(sink, 400, "Bad Request", "bad \"x\"\n");
    // The quote and newline in the message come out as backslash escapes inside a single "error"
    // member. The length of this escaped body is what Content-Length must match.
    const std::string body = "{\"error\":\"bad \\\"x\\\"\\n\"}";
    // These 25 bytes run up to the status line's carriage return, so the reason phrase must follow
    // the code after exactly one space.
    EXPECT_EQ(sink.bytes.substr(0, 25), "HTTP/1.1 400 Bad Request\r");
    EXPECT_NE(sink.bytes.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(sink.bytes.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(sink.bytes.substr(sink.bytes.size() - body.size()), body);
}

TEST(SendAll, StopsAtTheFirstFailedSend) {
    CollectingSink sink;
    // An empty buffer returns true without the sink ever being called.
    EXPECT_TRUE(SendAll(sink, ""));
    EXPECT_EQ(sink.send_calls, 0);
    // With 3 bytes taken per call and failure after 5 bytes, the sink ends up holding "01234" and
    // SendAll returns false instead of retrying the rest.
    sink.accept_per_call = 3;
    sink.fail_after = 5;
    EXPECT_FALSE(SendAll(sink, "0123456789"));
    EXPECT_EQ(sink.bytes, "01234");
}

TEST(RequestGate, HostAndOriginForms) {
    struct Case {
        const char* host;    // nullptr: no header
        const char* origin;  // nullptr: no header
        bool host_ok;
        bool origin_ok;
    };
    const Case cases[] = {
        {"127.0.0.1:17831", nullptr, true, true},
        {"LOCALHOST:17831", "HTTP://LocalHost:17831", true, true},
        {"localhost:17831", "http://127.0.0.1:17831", true, true},
        {"127.0.0.1", "HTTP://127.0.0.1:17831", false, false},
        {"localhost:80", "http://127.0.0.1:17831/", false, false},
        {"[::1]:17831", "https://127.0.0.1:17831", false, false},
        {"localhost.:17831", "null", false, false},
        {"x127.0.0.1:17831", "http://evil:17831", false, false},
        {"127.0.0.1:017831", "http://localhost:017831", false, false},
        {nullptr, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? c.host : "(none)") + " / " + (c.origin ? c.origin : "(none)"));
        HttpRequest request;
        if (c.host) request.headers["host"] = c.host;
        if (c.origin) request.headers["origin"] = c.origin;
        EXPECT_EQ(IsLocalHostHeader(request, 17831), c.host_ok);
        EXPECT_EQ(IsLocalOrigin(request, 17831), c.origin_ok);
    }
}

TEST(RequestGate, ConstantTimeEquals) {
    // Two empty strings compare equal, and any difference in length is unequal, including empty
    // against one byte.
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", std::string("abc\0", 4)));  // same bytes but longer
    EXPECT_FALSE(ConstantTimeEquals("", "a"));
}

TEST(RequestGate, SuppliedTokenCharacters) {
    // Letters, digits and the four marks . _ ~ - are accepted. Spaces, URL delimiters, quotes and
    // any non-ASCII byte are refused.
    EXPECT_TRUE(IsUrlSafeToken("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~-"));
    for (const char* bad : {"has space", "a&b", "a#b", "a%20", "a\"b", "a'b", "a/b", "a+b", "\xC3\xA9"}) {
        EXPECT_FALSE(IsUrlSafeToken(bad)) << bad;
    }
}

}  // namespace
}  // namespace pelwark
