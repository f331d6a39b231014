/*
 * Tests ReadHttpRequest by feeding it scripted receives from ScriptedSource and checking whether
 * it accepts the request, what body and fields it stores, and how large a buffer it offers each
 * receive. The table cases work near the size cap: a 65,532-byte header block plus its 4-byte
 * terminator makes 65,536 bytes and is accepted. The other tests check how the request line and
 * headers are split and stored, and how many receives a long body takes.
 */
#include <gtest/gtest.h>

#include "fake_streams.h"
#include "http_request.h"

namespace pelwark {
namespace {

using testing::ScriptedSource;

// A header block of exactly `total` bytes (request line and one filler header), terminator
// excluded.
std::string HeaderBlockOfSize(size_t total) {
    // This prefix is 24 bytes, so total must be at least 24 or the subtraction wraps around.
    std::string block = "GET / HTTP/1.1\r\nX-Fill: ";
    block.append(total - block.size(), 'a');
    return block;
}

struct ReadCase {
    const char* name;
    std::vector<std::string> chunks;
    // What ScriptedSource returns after the chunks run out: 0 for a closed peer, -1 for a failure.
    int end_result;
    bool ok;
    // Compared only when the case is expected to succeed.
    std::string body;
};

TEST(ReadHttpRequest, AcceptsAndRefusesRequestTexts) {
    const std::string big_header = HeaderBlockOfSize(65532);
    const std::vector<ReadCase> cases = {
        {"simple", {"GET /x?y=1 HTTP/1.1\r\nHost: a\r\n\r\n"}, 0, true, ""},
        {"header block of 65,532 bytes", {big_header + "\r\n\r\n"}, 0, true, ""},
        {"longer header block with a body over the cap",
         {HeaderBlockOfSize(65532) + "\r\nContent-Length: 1\r\n\r\nx"}, 0, false, ""},
        {"65,536 bytes without a terminator", {std::string(65536, 'a')}, 0, false, ""},
        {"body fills the cap exactly",
         {"PUT / HTTP/1.1\r\nContent-Length: 65495\r\n\r\n" + std::string(65495, 'b')}, 0, true,
         std::string(65495, 'b')},
        {"body one byte over the cap",
         {"PUT / HTTP/1.1\r\nContent-Length: 65496\r\n\r\n" + std::string(65496, 'b')}, 0, false, ""},
        {"body cut short by the peer", {"PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd"}, 0, false, ""},
        {"receive error mid-body", {"PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd"}, -1, false, ""},
        {"extra bytes are ignored", {"PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789abcd"}, 0,
         true, "0123456789"},
        {"length with spaces around", {"PUT / HTTP/1.1\r\nContent-Length:  3 \r\n\r\nabc"}, 0, true, "abc"},
        {"length +5", {"PUT / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde"}, 0, false, ""},
        {"length 5 5", {"PUT / HTTP/1.1\r\nContent-Length: 5 5\r\n\r\nabcde"}, 0, false, ""},
        {"length 0x10", {"PUT / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\nabcde"}, 0, false, ""},
        {"empty length", {"PUT / HTTP/1.1\r\nContent-Length:\r\n\r\n"}, 0, false, ""},
        {"length overflowing 64 bits",
         {"PUT / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"}, 0, false, ""},
        {"length near 2^64 (sum would wrap)",
         {"PUT / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n"}, 0, false, ""},
        {"chunked body is not decoded",
         {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, 0, true, ""},
        {"two tokens", {"GET /\r\n\r\n"}, 0, false, ""},
        {"HTTP/2", {"GET / HTTP/2\r\n\r\n"}, 0, false, ""},
        {"HTTP/1. is too short", {"GET / HTTP/1\r\n\r\n"}, 0, false, ""},
        {"HTTP/1.0 is read", {"GET / HTTP/1.0\r\n\r\n"}, 0, true, ""},
        {"empty request line", {"\r\n\r\n"}, 0, false, ""},
        {"bare line feeds never terminate", {"GET / HTTP/1.1\nHost: a\n\n"}, 0, false, ""},
        {"nothing sent before close", {}, 0, false, ""},
        {"time limit while waiting", {"GET / HTTP/1.1\r\n"}, -1, false, ""},
        {"trickled one byte per receive",
         {"G", "E", "T", " ", "/", " ", "H", "TTP/1.1\r", "\n", "\r", "\n"}, 0, true, ""},
        {"terminator split over receives with a body",
         {"PUT / HTTP/1.1\r\nContent-Length: 2\r", "\n\r", "\nx", "y"}, 0, true, "xy"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(c.chunks, c.end_result);
        HttpRequest request;
        EXPECT_EQ(ReadHttpRequest(source, request), c.ok);
        if (c.ok) {
            EXPECT_EQ(request.body, c.body);
        }
        // Whatever the case, no receive may offer more than 4096 bytes.
        EXPECT_LE(source.max_capacity_seen, 4096);
    }
}

TEST(ReadHttpRequest, KeepsMethodAndTargetAsSentAndFoldsHeaderNames) {
    // The request line has a lowercase method, repeated spaces and a fourth token. One header line
    // has no colon, another has a leading tab and spaces around both sides of its colon, and the
    // same name appears as both "Host" and "HOST".
    ScriptedSource source({"get  /api/v1/x%41?q=1   HTTP/1.1 trailing\r\n"
                           "Host: a\r\n"
                           "no colon here\r\n"
                           "\tX-Pelwark-Token :  abc \r\n"
                           "HOST: 127.0.0.1:17831\r\n"
                           "Empty:\r\n\r\n"});
    HttpRequest request;
    ASSERT_TRUE(ReadHttpRequest(source, request));
    EXPECT_EQ(request.method, "get");
    EXPECT_EQ(request.path, "/api/v1/x%41?q=1");
    // The line without a colon is dropped, and the two host lines share the lowercased key "host".
    // That leaves host, x-pelwark-token and empty.
    EXPECT_EQ(request.headers.size(), 3u);
    // The later HOST line replaces the earlier value.
    EXPECT_EQ(request.headers["host"], "127.0.0.1:17831");
    EXPECT_EQ(request.headers["x-pelwark-token"], "abc");
    EXPECT_EQ(request.headers["empty"], "");
    EXPECT_TRUE(request.body.empty());
}

TEST(ReadHttpRequest, ReceivesInChunksOf4096) {
    const std::string body(20000, 'z');
    ScriptedSource source({"PUT / HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + body});
    HttpRequest request;
    ASSERT_TRUE(ReadHttpRequest(source, request));
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(source.max_capacity_seen, 4096);
    // The request is 41 header bytes plus 20,000 body bytes; four 4096-byte receives hold only
    // 16,384, so five are needed, and none follows once the body is complete.
    EXPECT_EQ(source.receive_calls, 5);  // 20,040 bytes in 4096-byte receives
}

}  // namespace
}  // namespace pelwark
