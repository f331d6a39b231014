#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_request.h"
#include "http_response.h"
#include "socket_connection_win.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback listener with one client connected and accepted.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
        int length = sizeof(address_);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
        Connect();
    }
    void TearDown() override {
        CloseBoth();
        closesocket(listener_);
        WSACleanup();
    }
    // A fresh pair in place of the current one.
    void Connect() {
        CloseBoth();
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)), 0);
        server = accept(listener_, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
    }

    // Reads from the client side at about bytes_per_second until the server side closes or
    // stop is set; returns the bytes received.
    size_t ReadAtRate(size_t bytes_per_second, const std::atomic<bool>& stop) {
        u_long non_blocking = 1;
        ioctlsocket(client, FIONBIO, &non_blocking);
        const size_t step = std::max<size_t>(bytes_per_second / 100, 1);
        std::vector<char> buffer(std::min<size_t>(step, 1 << 20));
        size_t total = 0;
        while (!stop.load()) {
            const int got = recv(client, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) break;
            if (got > 0) total += static_cast<size_t>(got);
            std::this_thread::sleep_for(10ms);
        }
        return total;
    }

    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

private:
    void CloseBoth() {
        for (SOCKET* end : {&client, &server}) {
            if (*end != INVALID_SOCKET) closesocket(*end);
            *end = INVALID_SOCKET;
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    sockaddr_in address_{};
};

TEST_F(SocketPair, HandsOverTheReceivedRequestAndAnswersIt) {
    const std::string request = "PUT /api/v1/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 5\r\n\r\nhello";
    ASSERT_EQ(send(client, "more", 4, 0), 4);  // bytes after the request are not read
    SocketConnection connection(server, request);
    HttpRequest parsed;
    ASSERT_TRUE(ReadHttpRequest(connection, parsed));
    EXPECT_EQ(parsed.body, "hello");
    char extra[16];
    EXPECT_LT(connection.Receive(extra, sizeof(extra)), 0);
    WriteHttpResponse(connection, 200, "OK", "application/json", "{\"ok\":true}");
    shutdown(server, SD_BOTH);
    std::string answer;
    char buffer[4096];
    for (int got; (got = recv(client, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, got);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(answer.substr(answer.size() - 11), "{\"ok\":true}");
}

TEST_F(SocketPair, AnUnfinishedRequestFailsWithoutWaitingForTheSocket) {
    SocketConnection connection(server, "PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd");
    HttpRequest parsed;
    const auto start = Clock::now();
    EXPECT_FALSE(ReadHttpRequest(connection, parsed));
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(SocketPair, ReadersFarBelowTheFloorAreDropped) {
    SendLimits limits;
    limits.floor_window = 500ms;
    limits.floor_bytes_per_second = 4u << 20;
    struct Case {
        const char* name;
        size_t read_per_second;  // 0: never reads
        bool served;
    };
    const std::string block(16 * 1024 * 1024, 'x');
    for (const Case& c : {Case{"never reads", 0, false}, Case{"reads 256 KB/s", 256 * 1024, false},
                          Case{"reads at full speed", 1u << 30, true}}) {
        SCOPED_TRACE(c.name);
        Connect();
        std::atomic<bool> stop{false};
        size_t read = 0;
        std::thread reader([&] {
            if (c.read_per_second != 0) read = ReadAtRate(c.read_per_second, stop);
        });
        SocketConnection connection(server, "", limits);
        const auto start = Clock::now();
        EXPECT_EQ(SendAll(connection, block), c.served);
        const auto took = Clock::now() - start;
        shutdown(server, SD_BOTH);
        stop.store(!c.served);
        reader.join();
        EXPECT_LT(took, 10s);
        if (c.served) {
            EXPECT_EQ(read, block.size());
        }
    }
}

TEST_F(SocketPair, AStopRequestEndsTheWaitForAReader) {
    SendLimits limits;
    limits.floor_window = 60s;
    std::atomic<bool> stop{false};
    SocketConnection connection(server, "", limits, &stop);
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.store(true);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(SendAll(connection, std::string(64 * 1024 * 1024, 'x')));
    stopper.join();
    EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
}  // namespace pelwark
