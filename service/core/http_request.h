// One HTTP/1.1 request read whole into memory under fixed limits.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "byte_stream.h"

namespace pelwark {

struct HttpRequest {
    std::string method;  // as sent, letter case kept
    std::string path;    // request target as sent, query included, not decoded
    std::map<std::string, std::string> headers;  // names trimmed and lower-cased; last line wins
    std::string body;    // exactly content-length bytes
};

constexpr size_t kHttpReceiveChunk = 4096;
constexpr size_t kHttpRequestCap = 65536;  // header block + terminator + body

// False for every failure alike: peer closed, receive error or time limit, unterminated headers
// at the cap, a bad request line or content-length, or a request over the cap.
bool ReadHttpRequest(ByteSource& source, HttpRequest& request);

}  // namespace pelwark
