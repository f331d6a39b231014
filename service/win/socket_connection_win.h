// The Winsock side of the connection loop: the listening socket and the accepted connections,
// all in non-blocking mode, waited for together with WSAPoll.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "loop_sockets.h"

namespace pelwark {

// Does not own the listener; the loop closes the connections it accepted.
class SocketConnections final : public LoopSockets {
public:
    // Puts the listener in non-blocking mode; the connections it accepts inherit that mode.
    explicit SocketConnections(SOCKET listener);

    bool Wait(std::vector<Watch>& watched, std::chrono::milliseconds timeout) override;
    std::optional<uint64_t> Accept() override;
    long Receive(uint64_t connection, char* buffer, size_t capacity) override;
    long Send(uint64_t connection, const char* data, size_t count) override;
    void EndSending(uint64_t connection) override;
    void Close(uint64_t connection, Ending how) override;

    // Connections watched for WriteAfterHangUp in one wait: their room is looked at with one
    // select over one fd_set. The loop holds no more responses than this.
    static constexpr size_t kMostWatchedAfterHangUp = FD_SETSIZE;

private:
    // The room of connections whose peer hung up, which WSAPoll would report at once every time.
    void CheckRoomAfterHangUp(std::vector<Watch>& watched);

    SOCKET listener_;
    std::vector<WSAPOLLFD> polled_;  // kept between waits to spare an allocation per pass
    std::vector<size_t> polled_watch_;  // the watch of each polled connection
};

}  // namespace pelwark
