#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "connection_loop.h"
#include "http_request.h"
#include "http_response.h"

namespace pelwark {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionLoop::Clock;

// Clients on a pretend network with a pretend clock: time moves only when a wait finds nothing
// ready (the whole wait goes by) or when a test moves it.
class FakeSockets final : public LoopSockets {
public:
    struct Peer {
        std::deque<std::string> inbound;  // sent by the client, not yet received by the loop
        bool client_closed = false;
        bool reads_everything = true;     // else the socket takes can_take bytes more, and
        size_t can_take = 0;              // reads_per_second more as time goes by
        size_t reads_per_second = 0;
        std::string answer;               // what the loop sent
        bool closed = false;
        bool shut_down = false;
        int refused_in_a_row = 0;
    };

    uint64_t Connect(std::vector<std::string> sends = {}) {
        const uint64_t id = next_id_++;
        peers[id].inbound.assign(sends.begin(), sends.end());
        backlog.push_back(id);
        return id;
    }

    void Pass(Clock::duration elapsed) {
        now += elapsed;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        for (auto& [id, peer] : peers) {
            if (!peer.reads_everything) {
                peer.can_take += static_cast<size_t>(peer.reads_per_second * seconds);
            }
        }
    }

    bool Wait(bool listen, std::vector<Watch>& watched, std::chrono::milliseconds timeout) override {
        listened.push_back(listen);
        bool any = listen && !backlog.empty();
        for (Watch& watch : watched) {
            const Peer& peer = peers.at(watch.connection);
            EXPECT_FALSE(peer.closed) << "waited on a closed connection";
            watch.ready = watch.for_write ? peer.reads_everything || peer.can_take > 0
                                          : !peer.inbound.empty() || peer.client_closed;
            any = any || watch.ready;
        }
        if (!any) Pass(timeout);
        for (auto& [id, peer] : peers) peer.refused_in_a_row = 0;
        accepts_since_wait = 0;
        return listen && !backlog.empty();
    }

    std::optional<uint64_t> Accept() override {
        if (backlog.empty()) return std::nullopt;
        most_accepts_between_waits = std::max(most_accepts_between_waits, ++accepts_since_wait);
        const uint64_t id = backlog.front();
        backlog.pop_front();
        return id;
    }

    long Receive(uint64_t connection, char* buffer, size_t capacity) override {
        Peer& peer = peers.at(connection);
        if (peer.inbound.empty()) return peer.client_closed ? -1 : 0;
        std::string& chunk = peer.inbound.front();
        const size_t count = std::min(capacity, chunk.size());
        chunk.copy(buffer, count);
        chunk.erase(0, count);
        if (chunk.empty()) peer.inbound.pop_front();
        return static_cast<long>(count);
    }

    long Send(uint64_t connection, const char* data, size_t count) override {
        Peer& peer = peers.at(connection);
        EXPECT_FALSE(peer.closed);
        const size_t take = peer.reads_everything ? count : std::min(count, peer.can_take);
        if (take == 0) {
            // A loop that waited for this reader would retry without end.
            if (++peer.refused_in_a_row > 100) {
                ADD_FAILURE() << "sends retried on a socket that takes nothing";
                return -1;
            }
            return 0;
        }
        if (!peer.reads_everything) peer.can_take -= take;
        peer.answer.append(data, take);
        return static_cast<long>(take);
    }

    void Close(uint64_t connection, bool after_response) override {
        Peer& peer = peers.at(connection);
        EXPECT_FALSE(peer.closed) << "closed twice";
        peer.closed = true;
        peer.shut_down = after_response;
    }

    Clock::time_point now{};
    std::map<uint64_t, Peer> peers;
    std::deque<uint64_t> backlog;
    int accepts_since_wait = 0;
    int most_accepts_between_waits = 0;
    std::vector<bool> listened;  // per wait: whether the listener was watched

private:
    uint64_t next_id_ = 1;
};

// A response of a given number of pieces, counting how many were made.
class PiecesStream final : public ResponseStream {
public:
    PiecesStream(int pieces, size_t piece_bytes, int* made) : left_(pieces), bytes_(piece_bytes), made_(made) {}
    Step Next(std::string& out) override {
        ++*made_;
        out.append(bytes_, 'z');
        return --left_ == 0 ? Step::Done : Step::More;
    }

private:
    int left_;
    size_t bytes_;
    int* made_;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\n\r\n"; }

class LoopTest : public ::testing::Test {
protected:
    LoopTest() {
        limits.intake.silent_capacity = 8;
        limits.accepts_per_pass = 4;
    }

    // Answers 200 with the path as the body, 400 when the request cannot be read; on_request
    // may do more first (take time, stream a response).
    void Handle(HttpConnection& connection) {
        HttpRequest request;
        if (!ReadHttpRequest(connection, request)) {
            ++answered_400;
            return WriteJsonError(connection, 400, "Bad Request", "invalid request");
        }
        handled.push_back(request.path);
        if (on_request && on_request(request.path, connection)) return;
        WriteHttpResponse(connection, 200, "OK", "text/plain", request.path);
    }

    ConnectionLoop& Loop() {
        if (!loop_) {
            loop_ = std::make_unique<ConnectionLoop>(
                sockets, [this](HttpConnection& c) { Handle(c); }, limits,
                [this] { return sockets.now; });
        }
        return *loop_;
    }

    void RunPasses(int passes) {
        for (int i = 0; i < passes; ++i) Loop().RunPass();
    }

    // A client that asks for a download of 64 KiB pieces, made as it is taken, and takes only
    // can_take bytes of it, then reads_per_second more as time goes by.
    uint64_t ConnectDownloader(int pieces, size_t can_take, size_t reads_per_second = 0) {
        on_request = [this, pieces](const std::string& path, HttpConnection& connection) {
            if (path != "/download") return false;
            connection.SendStream(std::make_unique<PiecesStream>(pieces, 65536, &pieces_made));
            return true;
        };
        const uint64_t client = sockets.Connect({Get("/download")});
        FakeSockets::Peer& peer = sockets.peers.at(client);
        peer.reads_everything = false;
        peer.can_take = can_take;
        peer.reads_per_second = reads_per_second;
        return client;
    }

    bool Answered200(uint64_t connection) {
        const FakeSockets::Peer& peer = sockets.peers.at(connection);
        return peer.closed && peer.shut_down && peer.answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
    }

    FakeSockets sockets;
    ConnectionLoopLimits limits;
    std::vector<std::string> handled;
    int answered_400 = 0;
    int pieces_made = 0;
    // Returns true when it wrote the response itself.
    std::function<bool(const std::string& path, HttpConnection& connection)> on_request;

private:
    std::unique_ptr<ConnectionLoop> loop_;
};

TEST_F(LoopTest, ARequestIsReadWholeInThePassAfterItsAcceptance) {
    // 12 KB of headers in receives of 1 KB, all there at once: one pass accepts, the next reads
    // every piece and answers.
    std::string request = "GET /long HTTP/1.1\r\nCookie: " + std::string(12000, 'c') + "\r\n\r\n";
    std::vector<std::string> pieces;
    for (size_t at = 0; at < request.size(); at += 1024) pieces.push_back(request.substr(at, 1024));
    const uint64_t client = sockets.Connect(pieces);
    RunPasses(2);
    EXPECT_TRUE(Answered200(client));
    EXPECT_EQ(handled, std::vector<std::string>{"/long"});
}

TEST_F(LoopTest, TimeSpentServingOthersIsNotAClientsSilence) {
    const uint64_t slow = sockets.Connect({Get("/slow")});
    const std::string whole = Get("/late");
    const uint64_t late = sockets.Connect({whole.substr(0, 8)});
    // While /slow is served for 6 s, the second client sends the rest of its request.
    on_request = [&](const std::string& path, HttpConnection&) {
        if (path == "/slow") {
            sockets.now += 6s;
            sockets.peers.at(late).inbound.push_back(whole.substr(8));
        }
        return false;
    };
    RunPasses(3);
    EXPECT_TRUE(Answered200(slow));
    EXPECT_TRUE(Answered200(late));
    EXPECT_EQ(answered_400, 0);
}

TEST_F(LoopTest, OnlyAConnectionThatSentSomethingIsAnswered) {
    struct Case {
        const char* name;
        std::vector<std::string> sends;
        bool client_closes;
        bool answered_400;
    };
    const Case cases[] = {
        {"closes without a byte", {}, true, false},
        {"silent until its deadline", {}, false, false},
        {"part of a request, then closes", {"GET / HTTP/1.1\r\n"}, true, true},
        {"part of a request, then silent", {"GET / HTTP/1.1\r\n"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t client = sockets.Connect(c.sends);
        sockets.peers.at(client).client_closed = c.client_closes;
        const int before = answered_400;
        for (int i = 0; i < 100 && !sockets.peers.at(client).closed; ++i) Loop().RunPass();
        const FakeSockets::Peer& peer = sockets.peers.at(client);
        EXPECT_TRUE(peer.closed);
        EXPECT_EQ(answered_400 - before, c.answered_400 ? 1 : 0);
        EXPECT_EQ(peer.answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0, c.answered_400);
        EXPECT_EQ(peer.shut_down, c.answered_400);  // no shutdown for a connection that sent nothing
    }
    EXPECT_TRUE(handled.empty());
}

TEST_F(LoopTest, AReaderThatDoesNotReadHoldsNobodyAndIsDroppedByItsOwnFloor) {
    const uint64_t stalled = ConnectDownloader(1000, 100000);  // then it takes nothing more
    RunPasses(2);
    const Clock::time_point stalled_since = sockets.now;
    RunPasses(1);
    EXPECT_EQ(sockets.peers.at(stalled).answer.size(), 100000u);
    EXPECT_LE(pieces_made, 3);  // made as the reader takes it, not ahead

    // Others come and go meanwhile, in the same passes.
    for (int i = 0; i < 3; ++i) {
        const uint64_t other = sockets.Connect({Get("/status")});
        RunPasses(2);
        EXPECT_TRUE(Answered200(other)) << i;
    }
    while (!sockets.peers.at(stalled).closed && sockets.now < stalled_since + 60s) Loop().RunPass();
    EXPECT_TRUE(sockets.peers.at(stalled).closed);
    EXPECT_FALSE(sockets.peers.at(stalled).shut_down);
    // Its whole first window of waiting (5 s) is its grace period.
    EXPECT_GE(sockets.now - stalled_since, 5s);
    EXPECT_LE(sockets.now - stalled_since, 6s);
    EXPECT_LE(pieces_made, 3);
}

TEST_F(LoopTest, AReaderAboveTheFloorGetsTheWholeStream) {
    // 20 MiB, read just above the 2 MiB/s floor.
    const uint64_t reader = ConnectDownloader(320, 0, 3u << 20);
    for (int i = 0; i < 10000 && !sockets.peers.at(reader).closed; ++i) Loop().RunPass();
    EXPECT_TRUE(sockets.peers.at(reader).shut_down);
    EXPECT_EQ(sockets.peers.at(reader).answer.size(), 320u * 65536);
}

TEST_F(LoopTest, AFloodCannotPushOutAClientMidRequestOrOneThatSentAtOnce) {
    // A client part-way through its request, then a burst far past the silent bound.
    const std::string whole = Get("/honest");
    const uint64_t sending = sockets.Connect({whole.substr(0, 5)});
    RunPasses(2);
    // One that sends at once, accepted first in the burst.
    const uint64_t prompt = sockets.Connect({Get("/prompt")});
    std::vector<uint64_t> flood;
    for (int i = 0; i < 100; ++i) flood.push_back(sockets.Connect());
    RunPasses(30);
    sockets.peers.at(sending).inbound.push_back(whole.substr(5));
    RunPasses(2);
    EXPECT_TRUE(Answered200(sending));
    EXPECT_TRUE(Answered200(prompt));
    // Each pass takes only its share of the backlog; past the bound the silent ones go unanswered.
    EXPECT_EQ(sockets.most_accepts_between_waits, 4);
    for (const uint64_t id : flood) EXPECT_TRUE(sockets.peers.at(id).answer.empty());
}

TEST_F(LoopTest, WhileSendersOrResponsesFillTheirBoundsTheBacklogWaits) {
    limits.intake.sending_capacity = 2;
    limits.responses_in_progress = 1;
    const uint64_t a = sockets.Connect({"GET / HT"});
    const uint64_t b = sockets.Connect({"GET / HT"});
    RunPasses(2);
    const uint64_t waiting = sockets.Connect({Get("/next")});
    RunPasses(3);
    EXPECT_EQ(sockets.listened.back(), false);
    EXPECT_FALSE(sockets.peers.at(waiting).closed);
    sockets.peers.at(a).inbound.push_back("TP/1.1\r\n\r\n");
    RunPasses(3);  // a is answered, so there is room again
    EXPECT_TRUE(Answered200(a));
    EXPECT_TRUE(Answered200(waiting));
    EXPECT_FALSE(sockets.peers.at(b).closed);  // still sending, and held

    // One response still going out fills the other bound.
    ConnectDownloader(10, 0);
    RunPasses(3);
    EXPECT_EQ(sockets.listened.back(), false);
}

}  // namespace
}  // namespace pelwark
