#include "socket_connection_win.h"

#include <algorithm>
#include <climits>

namespace pelwark {

namespace {

SOCKET AsSocket(uint64_t connection) { return static_cast<SOCKET>(connection); }

int ChunkSize(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

// A hang-up or a failure is reported whatever is asked.
SHORT PollEvents(LoopSockets::Interest interest) {
    return interest == LoopSockets::Interest::Write ? POLLWRNORM : POLLRDNORM;
}

}  // namespace

// accept gives a socket with the listener's properties (Winsock's accept documentation), so the
// connections are non-blocking without a call each (one costs about 150 us under Wine).
SocketConnections::SocketConnections(SOCKET listener) : listener_(listener) {
    u_long non_blocking = 1;
    ioctlsocket(listener_, FIONBIO, &non_blocking);
}

bool SocketConnections::Wait(std::vector<Watch>& watched, std::chrono::milliseconds timeout) {
    polled_.clear();
    polled_watch_.clear();
    polled_.push_back(WSAPOLLFD{listener_, POLLRDNORM, 0});
    for (size_t i = 0; i < watched.size(); ++i) {
        Watch& watch = watched[i];
        watch.readable = watch.writable = watch.hung_up = watch.failed = false;
        if (watch.interest == Interest::WriteAfterHangUp) continue;  // see CheckRoomAfterHangUp
        polled_.push_back(WSAPOLLFD{AsSocket(watch.connection), PollEvents(watch.interest), 0});
        polled_watch_.push_back(i);
    }
    const int ready = WSAPoll(polled_.data(), static_cast<ULONG>(polled_.size()),
                              static_cast<INT>(timeout.count()));
    CheckRoomAfterHangUp(watched);
    if (ready <= 0) return false;
    for (size_t p = 1; p < polled_.size(); ++p) {
        const SHORT revents = polled_[p].revents;
        Watch& watch = watched[polled_watch_[p - 1]];
        watch.readable = (revents & POLLRDNORM) != 0;
        watch.writable = (revents & POLLWRNORM) != 0;
        watch.hung_up = (revents & POLLHUP) != 0;
        watch.failed = (revents & (POLLERR | POLLNVAL)) != 0;
    }
    return polled_[0].revents != 0;
}

// select reports a socket writable only when it takes bytes (or has failed, which the send then
// tells), not because its peer hung up: a zero wait over one set of up to FD_SETSIZE.
void SocketConnections::CheckRoomAfterHangUp(std::vector<Watch>& watched) {
    fd_set writable;
    FD_ZERO(&writable);
    for (Watch& watch : watched) {
        if (watch.interest != Interest::WriteAfterHangUp) continue;
        watch.hung_up = true;
        FD_SET(AsSocket(watch.connection), &writable);  // beyond FD_SETSIZE it would be left out
    }
    if (writable.fd_count == 0) return;
    timeval no_wait{0, 0};
    if (select(0, nullptr, &writable, nullptr, &no_wait) <= 0) return;
    for (Watch& watch : watched) {
        if (watch.interest == Interest::WriteAfterHangUp) {
            watch.writable = FD_ISSET(AsSocket(watch.connection), &writable) != 0;
        }
    }
}

std::optional<uint64_t> SocketConnections::Accept() {
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return std::nullopt;
    return static_cast<uint64_t>(client);
}

long SocketConnections::Receive(uint64_t connection, char* buffer, size_t capacity) {
    const int received = recv(AsSocket(connection), buffer, ChunkSize(capacity), 0);
    if (received > 0) return received;
    if (received < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
}

long SocketConnections::Send(uint64_t connection, const char* data, size_t count) {
    const int sent = send(AsSocket(connection), data, ChunkSize(count), 0);
    if (sent > 0) return sent;
    if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
}

// Only the sending side: shutting the receiving side too would make Windows reset the
// connection when the peer sends more.
void SocketConnections::EndSending(uint64_t connection) { shutdown(AsSocket(connection), SD_SEND); }

// A plain close sends what the socket still holds, unless bytes arrived that were not read: then
// the stack resets the connection, so the loop reads those first.
void SocketConnections::Close(uint64_t connection, Ending how) {
    const SOCKET socket = AsSocket(connection);
    if (how == Ending::Abort) {
        // Closing with a zero linger time resets the connection.
        const linger reset{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                   sizeof(reset));
    }
    closesocket(socket);
}

}  // namespace pelwark
