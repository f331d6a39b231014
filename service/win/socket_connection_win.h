// One accepted Winsock connection as the service's byte source and sink, with time limits so
// that a client that sends nothing, trickles bytes or stops reading cannot hold the
// single-threaded service.
#pragma once

#include <winsock2.h>

#include <chrono>

#include "byte_stream.h"

namespace pelwark {

struct SocketTimeLimits {
    std::chrono::milliseconds receive_idle{5000};   // longest wait for the next bytes
    std::chrono::milliseconds receive_total{10000}; // for the whole request, from construction
    std::chrono::milliseconds send_idle{10000};     // longest wait for the peer to take bytes
};

// Does not own the socket: the accept loop shuts it down and closes it. The socket is switched
// to non-blocking mode so that every wait goes through select with a limit.
class SocketConnection final : public HttpConnection {
public:
    explicit SocketConnection(SOCKET socket, const SocketTimeLimits& limits = SocketTimeLimits{});

    int Receive(char* buffer, int capacity) override;
    int Send(const char* data, int count) override;

private:
    // True when the socket became ready within wait.
    bool WaitUntilReady(bool for_write, std::chrono::milliseconds wait);

    SOCKET socket_;
    SocketTimeLimits limits_;
    std::chrono::steady_clock::time_point receive_deadline_;
};

}  // namespace pelwark
