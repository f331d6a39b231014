// One accepted Winsock connection once its request has arrived: the request's bytes as the
// service's byte source, the socket as its sink. Sending waits for a slow reader only within
// the send limits, and not at all once a stop is requested, so that no reader can hold the
// single-threaded service.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>

#include "byte_stream.h"
#include "send_progress.h"

namespace pelwark {

// Does not own the socket: the accept loop shuts it down and closes it. The socket is switched
// to non-blocking mode so that every wait goes through select with a limit.
class SocketConnection final : public HttpConnection {
public:
    // request_bytes: what the accept loop received. stop, when given, ends any wait for the reader.
    SocketConnection(SOCKET socket, std::string request_bytes,
                     const SendLimits& limits = SendLimits{},
                     const std::atomic<bool>* stop = nullptr);

    // The received bytes, then a failure: nothing more is read from the socket.
    int Receive(char* buffer, int capacity) override;
    int Send(const char* data, int count) override;

private:
    SOCKET socket_;
    std::string request_bytes_;
    size_t received_ = 0;
    SendProgress progress_;
    const std::atomic<bool>* stop_;
};

}  // namespace pelwark
