/*
 * Assembles one HTTP/1.x request from bytes that arrive in pieces. Append adds each piece to
 * buffer_ and waits for the blank line that ends the headers. It then parses the request line and
 * headers once and fixes the total byte count from Content-Length. Once that many bytes are
 * buffered, it settles Complete and copies out the body. Settle records the final state and clears
 * the partial request on any outcome but Complete. ReadHttpRequest drives one assembler from a
 * ByteSource in fixed chunks until it settles or the source fails.
 */
#include "http_request.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "text_util.h"

namespace pelwark {

namespace {

constexpr std::string_view kHeaderTerminator = "\r\n\r\n";
// Only this prefix of the version token is checked, so HTTP/1.0 and HTTP/1.1 are both accepted.
constexpr std::string_view kVersionPrefix = "HTTP/1.";

// Up to three space/tab separated tokens; anything after the third is ignored.
std::vector<std::string_view> RequestLineTokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    // For example, "GET /eq HTTP/1.1" gives three tokens, while "GET /eq" gives two and is
    // rejected by the caller.
    while (tokens.size() < 3) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size()) break;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        tokens.push_back(line.substr(start, pos - start));
    }
    return tokens;
}

// Only ASCII digits are accepted after trimming: no sign, no empty value. Leading zeros are kept,
// so "007" reads as 7.
bool ParseContentLength(std::string_view text, uint64_t& length) {
    const std::string value = TrimAsciiSpace(text);
    if (value.empty()) return false;
    uint64_t result = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // result * 10 + digit fits in uint64_t exactly when result <= (max - digit) / 10. Testing
        // this before multiplying rejects any value that would wrap.
        if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        result = result * 10 + digit;
    }
    length = result;
    return true;
}

bool ParseHeaderBlock(std::string_view block, HttpRequest& request) {
    bool first = true;
    size_t pos = 0;
    // Lines split on LF with a trailing CR dropped, so bare-LF lines are read too. The <= also
    // takes the last line, which has no newline because the terminator is cut off.
    while (pos <= block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        if (first) {
            first = false;
            const auto tokens = RequestLineTokens(line);
            if (tokens.size() < 3) return false;
            if (tokens[2].size() < kVersionPrefix.size() ||
                tokens[2].substr(0, kVersionPrefix.size()) != kVersionPrefix) {
                return false;
            }
            request.method = std::string(tokens[0]);
            request.path = std::string(tokens[1]);
            continue;
        }
        const size_t colon = line.find(':');
        // Lines without a colon are skipped silently. Assigning by name means a repeated header
        // keeps its last value.
        if (line.empty() || colon == std::string_view::npos) continue;
        request.headers[ToLowerAscii(TrimAsciiSpace(line.substr(0, colon)))] =
            TrimAsciiSpace(line.substr(colon + 1));
    }
    return true;
}

}  // namespace

HttpRequestAssembler::State HttpRequestAssembler::Settle(State state) {
    state_ = state;
    // Clearing on Invalid means request() never exposes headers from a request that was refused.
    if (state != State::Complete) request_ = HttpRequest{};
    return state_;
}

HttpRequestAssembler::State HttpRequestAssembler::Append(const char* data, size_t count) {
    // Once settled, further bytes are neither buffered nor examined.
    if (state_ != State::Incomplete) return state_;
    // Only the new bytes (and three before them) can complete a terminator.
    const size_t search_from = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
    buffer_.append(data, count);
    // The headers are parsed only once. Later calls only wait for the body bytes.
    if (header_end_ == std::string::npos) {
        header_end_ = buffer_.find(kHeaderTerminator, search_from);
        if (header_end_ == std::string::npos) {
            // The cap is tested only while the terminator is still missing.
            return buffer_.size() >= kHttpRequestCap ? Settle(State::Invalid) : state_;
        }
        if (!ParseHeaderBlock(std::string_view(buffer_).substr(0, header_end_), request_)) {
            return Settle(State::Invalid);
        }
        uint64_t length = 0;
        const auto found = request_.headers.find("content-length");
        // An absent Content-Length leaves length at 0: the request ends at the terminator.
        if (found != request_.headers.end() && !ParseContentLength(found->second, length)) {
            return Settle(State::Invalid);
        }
        const uint64_t body_start = header_end_ + kHeaderTerminator.size();
        // Testing length alone first keeps body_start + length from wrapping around uint64_t.
        if (length > kHttpRequestCap || body_start + length > kHttpRequestCap) {
            return Settle(State::Invalid);
        }
        needed_ = static_cast<size_t>(body_start + length);
    }
    // Bytes beyond needed_ stay in the buffer and never become part of the body.
    if (buffer_.size() < needed_) return state_;
    const size_t body_start = header_end_ + kHeaderTerminator.size();
    request_.body = buffer_.substr(body_start, needed_ - body_start);
    return Settle(State::Complete);
}

bool ReadHttpRequest(ByteSource& source, HttpRequest& request) {
    // Reset first, so that on false the caller holds an empty request and not one from before.
    request = HttpRequest{};
    HttpRequestAssembler assembler;
    char chunk[kHttpReceiveChunk];
    for (;;) {
        const int received = source.Receive(chunk, static_cast<int>(sizeof(chunk)));
        // A closed peer, a receive error and a timeout all end here the same way.
        if (received <= 0) return false;
        switch (assembler.Append(chunk, static_cast<size_t>(received))) {
            case HttpRequestAssembler::State::Incomplete:
                break;
            case HttpRequestAssembler::State::Complete:
                request = std::move(assembler.request());
                return true;
            case HttpRequestAssembler::State::Invalid:
                return false;
        }
    }
}

}  // namespace pelwark
