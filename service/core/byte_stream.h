// The two directions of one accepted connection, kept abstract so that request reading,
// responses and the zip download run natively under tests. On Windows the accept loop applies
// the limits on receiving and the socket connection those on sending; callers only see a failure.
#pragma once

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

// One accepted connection: what HandleRequest gets.
class HttpConnection : public ByteSource, public ByteSink {};

}  // namespace pelwark
