#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
        int length = sizeof(address);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        server = accept(listener_, nullptr, nullptr);
        ASSERT_NE(server, INVALID_SOCKET);
    }
    void TearDown() override {
        if (client != INVALID_SOCKET) closesocket(client);
        closesocket(server);
        closesocket(listener_);
        WSACleanup();
    }
    void CloseClient() {
        closesocket(client);
        client = INVALID_SOCKET;
    }

    static SocketTimeLimits ShortLimits() {
        SocketTimeLimits limits;
        limits.receive_idle = 300ms;
        limits.receive_total = 800ms;
        limits.send_idle = 300ms;
        return limits;
    }

    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

private:
    SOCKET listener_ = INVALID_SOCKET;
};

TEST_F(SocketPair, ReadsARequestAndAnswersIt) {
    const std::string request = "PUT /api/v1/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 5\r\n\r\nhello";
    ASSERT_EQ(send(client, request.data(), static_cast<int>(request.size()), 0),
              static_cast<int>(request.size()));
    SocketConnection connection(server, ShortLimits());
    HttpRequest parsed;
    ASSERT_TRUE(ReadHttpRequest(connection, parsed));
    EXPECT_EQ(parsed.body, "hello");
    WriteHttpResponse(connection, 200, "OK", "application/json", "{\"ok\":true}");
    shutdown(server, SD_BOTH);
    std::string answer;
    char buffer[4096];
    for (int got; (got = recv(client, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, got);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(answer.substr(answer.size() - 11), "{\"ok\":true}");
}

TEST_F(SocketPair, SilentClientTimesOutAtTheIdleLimit) {
    SocketConnection connection(server, ShortLimits());
    HttpRequest parsed;
    const auto start = Clock::now();
    EXPECT_FALSE(ReadHttpRequest(connection, parsed));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);
}

TEST_F(SocketPair, TricklingClientTimesOutAtTheTotalLimit) {
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string text = "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Slow: ";
        for (size_t i = 0; !done.load() && i < 200; ++i) {
            const char byte = i < text.size() ? text[i] : 'a';
            if (send(client, &byte, 1, 0) != 1) break;
            std::this_thread::sleep_for(50ms);
        }
    });
    SocketConnection connection(server, ShortLimits());
    HttpRequest parsed;
    const auto start = Clock::now();
    EXPECT_FALSE(ReadHttpRequest(connection, parsed));
    const auto waited = Clock::now() - start;
    done.store(true);
    trickle.join();
    EXPECT_GE(waited, 700ms);  // each byte came well within the idle limit
    EXPECT_LT(waited, 3s);
}

TEST_F(SocketPair, ClientClosingMidBodyFails) {
    const std::string request = "PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd";
    send(client, request.data(), static_cast<int>(request.size()), 0);
    CloseClient();
    SocketConnection connection(server, ShortLimits());
    HttpRequest parsed;
    EXPECT_FALSE(ReadHttpRequest(connection, parsed));
}

TEST_F(SocketPair, SendsGiveUpWhenTheClientStopsReading) {
    SocketConnection connection(server, ShortLimits());
    const std::string block(64 * 1024 * 1024, 'x');
    const auto start = Clock::now();
    EXPECT_FALSE(SendAll(connection, block));
    EXPECT_LT(Clock::now() - start, 20s);
}

}  // namespace
}  // namespace pelwark
