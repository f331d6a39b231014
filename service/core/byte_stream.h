// The two directions of one accepted connection, kept abstract so that request reading,
// responses and the zip download run natively under tests. On Windows the connection loop
// applies the limits on receiving and on sending; callers only see a failure.
#pragma once

#include <memory>
#include <string>

namespace pelwark {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to capacity bytes. Returns the count received (> 0), 0 when the peer closed, or a
    // negative value on an error or an expired time limit.
    virtual int Receive(char* buffer, int capacity) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Returns how many of the bytes were accepted (> 0), or 0 or a negative value on failure.
    virtual int Send(const char* data, int count) = 0;
};

// Collects everything sent, for a response built whole before it goes out.
class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    int Send(const char* data, int count) override {
        out_.append(data, static_cast<size_t>(count));
        return count;
    }

private:
    std::string& out_;
};

// A response too large to build whole (the capture download), made piece by piece as its
// reader takes the bytes.
class ResponseStream {
public:
    enum class Step {
        More,    // call again for the next piece
        Done,    // the response is complete with what was appended
        Failed,  // it cannot be completed: the connection ends without more bytes
    };
    virtual ~ResponseStream() = default;
    // Appends the next piece to out, or nothing while work without output goes on; each call
    // does a bounded amount of work, so the caller can serve other connections in between.
    virtual Step Next(std::string& out) = 0;
};

// One accepted connection: what HandleRequest gets.
class HttpConnection : public ByteSource, public ByteSink {
public:
    // Sends a streamed response. Here every piece goes out at once through Send; the service's
    // connection loop overrides it to make each piece when the reader has taken the last one.
    // False when the connection takes no stream now (as many are being made as the service
    // allows): nothing was sent, and the caller answers otherwise.
    virtual bool SendStream(std::unique_ptr<ResponseStream> stream);
};

}  // namespace pelwark
