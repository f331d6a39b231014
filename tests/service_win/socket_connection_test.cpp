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
using Interest = LoopSockets::Interest;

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
        if (server != 0) sockets_->Close(server, LoopSockets::Ending::Quiet);
        sockets_.reset();
        closesocket(listener_);
        WSACleanup();
    }

    // Connects the client and accepts it through the listener's wait.
    void Connect() {
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)), 0);
        std::vector<Watch> none;
        ASSERT_TRUE(sockets_->Wait(none, 2000ms));
        const auto accepted = sockets_->Accept();
        ASSERT_TRUE(accepted);
        server = *accepted;
    }

    // What one wait tells of the accepted connection, and how long it took.
    Watch Look(Interest interest, std::chrono::milliseconds timeout,
               Clock::duration* took = nullptr) {
        std::vector<Watch> watched{{server, interest}};
        const auto start = Clock::now();
        sockets_->Wait(watched, timeout);
        if (took != nullptr) *took = Clock::now() - start;
        return watched[0];
    }
    bool Ready(bool for_write, std::chrono::milliseconds timeout) {
        const Watch watch = Look(for_write ? Interest::Write : Interest::Read, timeout);
        return for_write ? watch.writable || watch.failed : watch.readable || watch.hung_up;
    }
    // Fills the socket until it takes nothing more; returns how much it took.
    size_t Fill() {
        const std::string block(1 << 16, 'x');
        size_t taken = 0;
        for (long sent; (sent = sockets_->Send(server, block.data(), block.size())) > 0;) {
            taken += static_cast<size_t>(sent);
            if (taken > (size_t{512} << 20)) break;
        }
        return taken;
    }
    // Reads what the client has been sent until nothing more comes within timeout.
    size_t Drain(std::chrono::milliseconds timeout) {
        std::vector<char> buffer(1 << 20);
        size_t read = 0;
        const DWORD ms = static_cast<DWORD>(timeout.count());
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
        for (int got; (got = recv(client, buffer.data(), static_cast<int>(buffer.size()), 0)) > 0;) {
            read += static_cast<size_t>(got);
        }
        return read;
    }

    // Reads what the client has been sent until its end; true when that was an end of stream,
    // false when a reset or a silence of timeout ended it.
    bool ReadToEnd(std::chrono::milliseconds timeout, size_t& read) {
        std::vector<char> buffer(1 << 20);
        const DWORD ms = static_cast<DWORD>(timeout.count());
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
        read = 0;
        for (;;) {
            const int got = recv(client, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got <= 0) return got == 0;
            read += static_cast<size_t>(got);
        }
    }
    // Waits until the watch reports something, for up to timeout.
    Watch LookUntilReported(Interest interest, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        Watch watch;
        do {
            watch = Look(interest, 100ms);
        } while (!(watch.readable || watch.hung_up || watch.failed) && Clock::now() < deadline);
        return watch;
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
    const Watch closed = Look(Interest::Read, 2000ms);
    EXPECT_TRUE(closed.hung_up);
    EXPECT_FALSE(closed.readable);  // nothing left to read: no receive is needed to tell
    EXPECT_LT(sockets_->Receive(server, buffer, sizeof(buffer)), 0);
}

TEST_F(Sockets, ARequestThenACloseIsReadToItsEnd) {
    Connect();
    ASSERT_EQ(send(client, "GET / HTTP/1.1\r\n\r\n", 18, 0), 18);
    closesocket(client);
    client = INVALID_SOCKET;
    Sleep(50);
    EXPECT_TRUE(Look(Interest::Read, 2000ms).readable);
    char buffer[64];
    EXPECT_EQ(sockets_->Receive(server, buffer, sizeof(buffer)), 18);
    EXPECT_LT(sockets_->Receive(server, buffer, sizeof(buffer)), 0);
}

TEST_F(Sockets, SendingToAReaderThatDoesNotReadNeverBlocks) {
    Connect();
    const std::string block(1 << 20, 'x');
    const auto start = Clock::now();
    const size_t taken = Fill();
    ASSERT_LT(taken, size_t{512} << 20) << "the socket never filled";
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_GT(taken, 0u);
    const Watch full = Look(Interest::Write, 100ms);
    EXPECT_FALSE(full.writable || full.hung_up || full.failed);
    // The reader takes everything; the socket is writable again.
    EXPECT_EQ(Drain(500ms), taken);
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

// A reader that shut its sending side and reads nothing: the poll reports the hang-up at once
// every time, also when asked only about room, so its room is looked at without it.
TEST_F(Sockets, AHangUpEndsEveryWaitSoItsRoomIsLookedAtWithoutIt) {
    Connect();
    const size_t taken = Fill();
    shutdown(client, SD_SEND);
    Clock::duration took{};
    Watch watch;
    const auto deadline = Clock::now() + 2s;
    while (!(watch = Look(Interest::Write, 500ms, &took)).hung_up && Clock::now() < deadline) {
    }
    EXPECT_TRUE(watch.hung_up);
    EXPECT_FALSE(watch.writable);
    EXPECT_FALSE(watch.failed);
    EXPECT_LT(took, 400ms);  // the hang-up ended the wait at once

    watch = Look(Interest::WriteAfterHangUp, 300ms, &took);
    EXPECT_GE(took, 250ms);  // it did not end this one
    EXPECT_TRUE(watch.hung_up);
    EXPECT_FALSE(watch.writable);
    EXPECT_EQ(Drain(500ms), taken);  // the half-closed client still reads
    EXPECT_TRUE(Look(Interest::WriteAfterHangUp, 0ms).writable);
}

TEST_F(Sockets, AResetIsAFailureAndAnAbortResetsThePeer) {
    Connect();
    const linger reset{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof(reset));
    closesocket(client);
    const auto deadline = Clock::now() + 2s;
    Watch watch;
    while (!(watch = Look(Interest::Read, 100ms)).failed && Clock::now() < deadline) {
    }
    EXPECT_TRUE(watch.failed);
    sockets_->Close(server, LoopSockets::Ending::Quiet);
    server = 0;

    // A response cut short: the reader gets what went out, then a reset, not an end that looks
    // like a whole response. One that went out whole ends as a plain end of stream.
    for (const auto how : {LoopSockets::Ending::Abort, LoopSockets::Ending::AfterResponse}) {
        Connect();
        ASSERT_EQ(sockets_->Send(server, "partial", 7), 7);
        Sleep(50);
        if (how == LoopSockets::Ending::AfterResponse) sockets_->EndSending(server);
        sockets_->Close(server, how);
        server = 0;
        char buffer[64];
        EXPECT_EQ(recv(client, buffer, sizeof(buffer), 0), 7);
        WSAPOLLFD peer{client, POLLRDNORM, 0};
        EXPECT_EQ(WSAPoll(&peer, 1, 2000), 1);
        EXPECT_TRUE(peer.revents & POLLHUP);
        EXPECT_EQ((peer.revents & POLLERR) != 0, how == LoopSockets::Ending::Abort) << peer.revents;
        closesocket(client);
        client = INVALID_SOCKET;
    }
}

// After the loop ends its sending side (measured here first): a silent peer ends no wait, bytes
// it sends are reported readable, and its close is a hang-up with nothing to read.
TEST_F(Sockets, OnceItsSendingSideEndsAConnectionReportsOnlyWhatItsPeerDoes) {
    Connect();
    ASSERT_EQ(sockets_->Send(server, "response", 8), 8);
    sockets_->EndSending(server);
    Clock::duration took{};
    Watch watch = Look(Interest::Read, 300ms, &took);
    EXPECT_FALSE(watch.readable || watch.writable || watch.hung_up || watch.failed);
    EXPECT_GE(took, 250ms);  // it did not end the wait

    size_t read = 0;
    EXPECT_TRUE(ReadToEnd(2000ms, read));  // the response, then its end
    EXPECT_EQ(read, 8u);
    ASSERT_EQ(send(client, "\r\n", 2, 0), 2);
    watch = LookUntilReported(Interest::Read, 2000ms);
    EXPECT_TRUE(watch.readable);
    EXPECT_FALSE(watch.hung_up || watch.failed);
    char buffer[64];
    EXPECT_EQ(sockets_->Receive(server, buffer, sizeof(buffer)), 2);
    EXPECT_EQ(sockets_->Receive(server, buffer, sizeof(buffer)), 0);

    closesocket(client);
    client = INVALID_SOCKET;
    watch = LookUntilReported(Interest::Read, 2000ms);
    EXPECT_TRUE(watch.hung_up);
    EXPECT_FALSE(watch.readable || watch.failed);
    EXPECT_LT(sockets_->Receive(server, buffer, sizeof(buffer)), 0);
}

// A response that fills the socket, and a CRLF from the peer after its request: closed with the
// CRLF unread, the connection is reset and the reader loses what the socket still held; read
// first, the reader gets every byte and then its end of stream.
TEST_F(Sockets, AWholeResponseArrivesWholeOnlyIfWhatThePeerSentIsReadBeforeTheClose) {
    for (const bool read_first : {false, true}) {
        SCOPED_TRACE(read_first ? "read first" : "closed with bytes unread");
        Connect();
        const size_t taken = Fill();
        ASSERT_EQ(send(client, "\r\n", 2, 0), 2);
        ASSERT_TRUE(LookUntilReported(Interest::Read, 2000ms).readable);
        sockets_->EndSending(server);
        if (read_first) {
            char buffer[64];
            EXPECT_EQ(sockets_->Receive(server, buffer, sizeof(buffer)), 2);
        }
        sockets_->Close(server, LoopSockets::Ending::AfterResponse);
        server = 0;
        size_t read = 0;
        ReadToEnd(5000ms, read);
        EXPECT_EQ(read == taken, read_first) << read << " of " << taken;
        // Under Wine a reset can read as an end of stream; the wait tells it apart.
        WSAPOLLFD peer{client, POLLRDNORM, 0};
        EXPECT_EQ(WSAPoll(&peer, 1, 2000), 1);
        EXPECT_EQ((peer.revents & POLLERR) != 0, !read_first) << peer.revents;
        closesocket(client);
        client = INVALID_SOCKET;
    }
}

}  // namespace
}  // namespace pelwark
