#include "socket_connection_win.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace pelwark {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The longest single wait, so that a stop request is noticed while a reader is slow.
constexpr milliseconds kLongestWait{250};

bool WaitUntilWritable(SOCKET socket, milliseconds wait) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(wait.count() / 1000);
    timeout.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
    return select(0, nullptr, &set, nullptr, &timeout) > 0;
}

}  // namespace

SocketConnection::SocketConnection(SOCKET socket, std::string request_bytes,
                                   const SendLimits& limits, const std::atomic<bool>* stop)
    : socket_(socket), request_bytes_(std::move(request_bytes)), progress_(limits), stop_(stop) {
    u_long non_blocking = 1;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
}

int SocketConnection::Receive(char* buffer, int capacity) {
    const size_t count = std::min(request_bytes_.size() - received_, static_cast<size_t>(capacity));
    if (count == 0 || capacity <= 0) return -1;
    std::memcpy(buffer, request_bytes_.data() + received_, count);
    received_ += count;
    return static_cast<int>(count);
}

int SocketConnection::Send(const char* data, int count) {
    for (;;) {
        const int sent = send(socket_, data, count, 0);
        if (sent > 0) {
            progress_.Sent(static_cast<size_t>(sent));
            return sent;
        }
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return -1;
        if (stop_ != nullptr && stop_->load(std::memory_order_acquire)) return -1;
        const auto start = Clock::now();
        WaitUntilWritable(socket_, std::min(progress_.NextWait(), kLongestWait));
        if (!progress_.Waited(Clock::now() - start)) return -1;
    }
}

}  // namespace pelwark
