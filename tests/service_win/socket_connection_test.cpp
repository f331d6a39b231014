#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "socket_connection_win.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Watch = LoopSockets::Watch;

// A loopback listener under SocketConnections, and a blocking client socket to drive it.
class Sockets : public ::testing::Test {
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
        sockets_ = std::make_unique<SocketConnections>(listener_);
    }
    void TearDown() override {
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != 0) sockets_->Close(server, false);
        sockets_.reset();
        closesocket(listener_);
        WSACleanup();
    }

    // Connects the client and accepts it through the listener's wait.
    void Connect() {
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)), 0);
        std::vector<Watch> none;
        ASSERT_TRUE(sockets_->Wait(true, none, 2000ms));
        const auto accepted = sockets_->Accept();
        ASSERT_TRUE(accepted);
        server = *accepted;
    }

    bool Ready(bool for_write, std::chrono::milliseconds timeout) {
        std::vector<Watch> watched{{server, for_write}};
        sockets_->Wait(false, watched, timeout);
        return watched[0].ready;
    }

    std::unique_ptr<SocketConnections> sockets_;
    SOCKET client = INVALID_SOCKET;
    uint64_t server = 0;

private:
    SOCKET listener_ = INVALID_SOCKET;
    sockaddr_in address_{};
};

TEST_F(Sockets, NothingWaitsWhenNothingIsThere) {
    const auto start = Clock::now();
    EXPECT_FALSE(sockets_->Accept());  // an empty backlog
    Connect();
    char buffer[64];
    EXPECT_EQ(sockets_->Receive(server, buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(Ready(false, 100ms));
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(Sockets, ReceivesWhatArrivedThenTheClose) {
    Connect();
    const std::string request(20000, 'r');
    ASSERT_EQ(send(client, request.data(), static_cast<int>(request.size()), 0), 20000);
    ASSERT_TRUE(Ready(false, 2000ms));
    std::string got;
    char buffer[4096];
    const auto deadline = Clock::now() + 5s;
    while (got.size() < request.size() && Clock::now() < deadline) {
        const long count = sockets_->Receive(server, buffer, sizeof(buffer));
        ASSERT_GE(count, 0);
        got.append(buffer, static_cast<size_t>(count));
        if (count == 0) Ready(false, 100ms);
    }
    EXPECT_EQ(got, request);
    shutdown(client, SD_SEND);
    ASSERT_TRUE(Ready(false, 2000ms));
    EXPECT_LT(sockets_->Receive(server, buffer, sizeof(buffer)), 0);
}

TEST_F(Sockets, SendingToAReaderThatDoesNotReadNeverBlocks) {
    Connect();
    const std::string block(1 << 20, 'x');
    size_t taken = 0;
    const auto start = Clock::now();
    for (long sent; (sent = sockets_->Send(server, block.data(), block.size())) > 0;) {
        taken += static_cast<size_t>(sent);
        ASSERT_LT(taken, size_t{512} << 20) << "the socket never filled";
    }
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_GT(taken, 0u);
    EXPECT_FALSE(Ready(true, 100ms));
    // The reader takes everything; the socket is writable again.
    std::vector<char> buffer(1 << 20);
    size_t read = 0;
    while (read < taken) {
        const int got = recv(client, buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(got, 0);
        read += static_cast<size_t>(got);
    }
    EXPECT_TRUE(Ready(true, 2000ms));
    closesocket(client);
    client = INVALID_SOCKET;
    // Once the peer is gone a send fails (at the latest after the reset arrives).
    long sent = 1;
    for (int i = 0; i < 100 && sent > 0; ++i) {
        Ready(true, 20ms);
        sent = sockets_->Send(server, block.data(), block.size());
    }
    EXPECT_LT(sent, 0);
}

}  // namespace
}  // namespace pelwark
