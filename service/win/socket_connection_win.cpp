#include "socket_connection_win.h"

#include <algorithm>
#include <climits>

namespace pelwark {

namespace {

SOCKET AsSocket(uint64_t connection) { return static_cast<SOCKET>(connection); }

void SetNonBlocking(SOCKET socket) {
    u_long non_blocking = 1;
    ioctlsocket(socket, FIONBIO, &non_blocking);
}

int ChunkSize(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

}  // namespace

SocketConnections::SocketConnections(SOCKET listener) : listener_(listener) {
    SetNonBlocking(listener_);
}

bool SocketConnections::Wait(bool listen, std::vector<Watch>& watched,
                             std::chrono::milliseconds timeout) {
    polled_.clear();
    if (listen) polled_.push_back(WSAPOLLFD{listener_, POLLRDNORM, 0});
    for (const Watch& watch : watched) {
        const SHORT events = watch.for_write ? POLLWRNORM : POLLRDNORM;
        polled_.push_back(WSAPOLLFD{AsSocket(watch.connection), events, 0});
    }
    for (Watch& watch : watched) watch.ready = false;
    if (polled_.empty()) {
        Sleep(static_cast<DWORD>(timeout.count()));
        return false;
    }
    const int ready = WSAPoll(polled_.data(), static_cast<ULONG>(polled_.size()),
                              static_cast<INT>(timeout.count()));
    if (ready <= 0) return false;
    const size_t first = listen ? 1 : 0;
    // A closed or failed socket reports POLLHUP or POLLERR: the receive or send then tells.
    for (size_t i = 0; i < watched.size(); ++i) watched[i].ready = polled_[first + i].revents != 0;
    return listen && polled_[0].revents != 0;
}

std::optional<uint64_t> SocketConnections::Accept() {
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return std::nullopt;
    SetNonBlocking(client);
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

void SocketConnections::Close(uint64_t connection, bool after_response) {
    if (after_response) shutdown(AsSocket(connection), SD_BOTH);
    closesocket(AsSocket(connection));
}

}  // namespace pelwark
