#include "socket_connection_win.h"

namespace pelwark {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

}  // namespace

SocketConnection::SocketConnection(SOCKET socket, const SocketTimeLimits& limits)
    : socket_(socket), limits_(limits), receive_deadline_(Clock::now() + limits.receive_total) {
    u_long non_blocking = 1;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
}

bool SocketConnection::WaitUntilReady(bool for_write, milliseconds wait) {
    if (wait.count() <= 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(wait.count() / 1000);
    timeout.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
    const int ready = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr,
                             &timeout);
    return ready > 0;
}

int SocketConnection::Receive(char* buffer, int capacity) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= receive_deadline_) return -1;
        auto wait = std::chrono::duration_cast<milliseconds>(receive_deadline_ - now);
        if (wait > limits_.receive_idle) wait = limits_.receive_idle;
        if (wait.count() == 0) wait = milliseconds(1);
        if (!WaitUntilReady(false, wait)) return -1;
        const int received = recv(socket_, buffer, capacity, 0);
        if (received >= 0) return received;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    }
}

int SocketConnection::Send(const char* data, int count) {
    for (;;) {
        const int sent = send(socket_, data, count, 0);
        if (sent > 0) return sent;
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return -1;
        if (!WaitUntilReady(true, limits_.send_idle)) return -1;
    }
}

}  // namespace pelwark
