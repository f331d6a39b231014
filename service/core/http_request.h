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

// One request's bytes gathered as they arrive, in pieces of any size: it tells as soon as they
// hold a whole request or never can. The connection loop reads many connections side by side
// through it; ReadHttpRequest reads one connection through it.
class HttpRequestAssembler {
public:
    enum class State { Incomplete, Complete, Invalid };

    // Appends received bytes and returns the state they lead to. Once Complete or Invalid the
    // state stays and further bytes are ignored.
    State Append(const char* data, size_t count);

    State state() const { return state_; }
    // Everything appended while Incomplete.
    const std::string& bytes() const { return buffer_; }
    // The parsed request; whole when the state is Complete.
    HttpRequest& request() { return request_; }

private:
    State Settle(State state);

    std::string buffer_;
    size_t header_end_ = std::string::npos;
    size_t needed_ = 0;  // header block, terminator and body
    State state_ = State::Incomplete;
    HttpRequest request_;
};

// False for every failure alike: peer closed, receive error or time limit, unterminated headers
// at the cap, a bad request line or content-length, or a request over the cap.
bool ReadHttpRequest(ByteSource& source, HttpRequest& request);

}  // namespace pelwark
