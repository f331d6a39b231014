#include "socket_connection_win.h"

#include <algorithm>
#include <climits>

namespace pelwark {

namespace {

SOCKET AsSocket(uint64_t connection) { return static_cast<SOCKET>(connection); }

int ChunkSize(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

// A hang-up or a failure is reported whatever is asked; Failure asks for bytes, which nobody
// reads while the response is made.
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
// tells), not because its peer hung up: a zero wait over a few sets of up to FD_SETSIZE.
void SocketConnections::CheckRoomAfterHangUp(std::vector<Watch>& watched) {
    std::vector<size_t> hung_up;
    for (size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].interest == Interest::WriteAfterHangUp) hung_up.push_back(i);
    }
    for (size_t first = 0; first < hung_up.size(); first += FD_SETSIZE) {
        const size_t end = std::min<size_t>(hung_up.size(), first + FD_SETSIZE);
        fd_set writable;
        FD_ZERO(&writable);
        for (size_t k = first; k < end; ++k) {
            watched[hung_up[k]].hung_up = true;
            FD_SET(AsSocket(watched[hung_up[k]].connection), &writable);
        }
        timeval no_wait{0, 0};
        if (select(0, nullptr, &writable, nullptr, &no_wait) <= 0) continue;
        for (size_t k = first; k < end; ++k) {
            Watch& watch = watched[hung_up[k]];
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

void SocketConnections::Close(uint64_t connection, Ending how) {
    const SOCKET socket = AsSocket(connection);
    switch (how) {
        case Ending::AfterResponse:
            shutdown(socket, SD_BOTH);
            break;
        case Ending::Abort: {
            // Closing with a zero linger time resets the connection.
            const linger reset{1, 0};
            setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                       sizeof(reset));
            break;
        }
        case Ending::Quiet:
            break;
    }
    closesocket(socket);
}

}  // namespace pelwark
