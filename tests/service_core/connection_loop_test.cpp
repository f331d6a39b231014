#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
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
using Ending = LoopSockets::Ending;
using Interest = LoopSockets::Interest;

// Clients on a pretend network with a pretend clock: time moves only when a wait finds nothing
// ready (the whole wait goes by, or up to the next thing a client does later) or when a test
// moves it. A connection reports what Winsock's WSAPoll does under Wine (measured): a peer that
// hung up its sending side ends every wait that asks about it, even for writing while it reads
// nothing; once the loop has ended its own sending side, a silent peer ends no wait. A socket may
// hold bytes for its client beyond what the client has read (its send buffer, megabytes on a
// real loopback): the client reads them at its own pace after the loop has handed them over, and
// reads the end only after them. A close with bytes unread, or bytes arriving after the close,
// resets the connection, as TCP does, and the client loses what its socket still held for it.
class FakeSockets final : public LoopSockets {
public:
    struct Peer {
        std::deque<std::string> inbound;  // sent by the client, not yet received by the loop
        // Sent by the client later, at the given times.
        std::deque<std::pair<Clock::time_point, std::string>> later;
        bool client_closed = false;       // the client sends no more (it may still read)
        bool client_reset = false;        // the connection is gone
        bool closes_at_end = true;        // the client closes once it has read the end
        bool reads_everything = true;     // else the client reads can_take bytes more, and
        size_t can_take = 0;              // reads_per_second more as time goes by
        size_t reads_per_second = 0;
        size_t send_buffer = 0;           // what the socket holds beyond what the client read
        size_t unread = 0;                // taken by the socket, not yet read by the client
        std::optional<Clock::time_point> resets_at;  // the client resets the connection then
        std::string answer;               // what the loop sent
        size_t received_after_end = 0;    // what the loop read after it ended sending
        std::optional<Clock::time_point> ended_sending;
        int waits_at_end = 0;             // the loop's waits when it ended sending
        bool closed = false;
        std::optional<Clock::time_point> closed_at;
        Ending ending = Ending::Quiet;
        bool read_end = false;            // the client read everything, then the end
        bool reset = false;               // the client lost what it had not yet read
        size_t lost = 0;                  // the bytes it lost
        int refused_in_a_row = 0;

        // Sends bytes every period from `from` until `until`.
        void KeepSending(const std::string& bytes, Clock::time_point from, Clock::duration period,
                         Clock::time_point until) {
            for (Clock::time_point at = from; at < until; at += period) later.emplace_back(at, bytes);
        }
    };

    uint64_t Connect(std::vector<std::string> sends = {}) {
        const uint64_t id = next_id_++;
        peers[id].inbound.assign(sends.begin(), sends.end());
        backlog.push_back(id);
        return id;
    }

    void Pass(Clock::duration elapsed) {
        now += elapsed;
        const auto nanoseconds = static_cast<size_t>(std::chrono::nanoseconds(elapsed).count());
        for (auto& [id, peer] : peers) {
            if (peer.reads_everything) continue;
            peer.can_take += peer.reads_per_second * nanoseconds / 1'000'000'000;
            const size_t read = std::min(peer.unread, peer.can_take);
            peer.unread -= read;
            peer.can_take -= read;
            ReadEnd(peer);
        }
        Deliver();
    }

    bool Wait(std::vector<Watch>& watched, std::chrono::milliseconds timeout) override {
        ++waits;
        Deliver();
        const Clock::time_point end = now + timeout;
        while (!Mark(watched) && now < end) {
            Clock::duration elapsed = end - now;
            if (const auto due = NextEvent()) elapsed = std::min(elapsed, *due - now);
            Pass(elapsed);
        }
        for (auto& [id, peer] : peers) peer.refused_in_a_row = 0;
        accepts_since_wait = 0;
        return !backlog.empty();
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
        EXPECT_FALSE(peer.closed);
        // A receive of no bytes returns 0, which the Winsock sockets take for a close.
        if (capacity == 0) return -1;
        if (peer.client_reset) return -1;
        if (peer.inbound.empty()) return peer.client_closed ? -1 : 0;
        std::string& chunk = peer.inbound.front();
        const size_t count = std::min(capacity, chunk.size());
        chunk.copy(buffer, count);
        chunk.erase(0, count);
        if (chunk.empty()) peer.inbound.pop_front();
        if (peer.ended_sending) peer.received_after_end += count;
        return static_cast<long>(count);
    }

    long Send(uint64_t connection, const char* data, size_t count) override {
        Peer& peer = peers.at(connection);
        EXPECT_FALSE(peer.closed);
        EXPECT_FALSE(peer.ended_sending) << "sent after the end";
        if (peer.client_reset) return -1;
        size_t take = count;
        if (!peer.reads_everything) {
            // What the client reads at once, then what its socket holds for it.
            take = std::min(count, peer.can_take + (peer.send_buffer - peer.unread));
            const size_t read = std::min(take, peer.can_take);
            peer.can_take -= read;
            peer.unread += take - read;
        }
        if (take == 0) {
            // A loop that waited for this reader would retry without end.
            if (++peer.refused_in_a_row > 100) {
                ADD_FAILURE() << "sends retried on a socket that takes nothing";
                return -1;
            }
            return 0;
        }
        peer.answer.append(data, take);
        return static_cast<long>(take);
    }

    // The client reads the end once it has read what its socket still holds.
    void EndSending(uint64_t connection) override {
        Peer& peer = peers.at(connection);
        EXPECT_FALSE(peer.closed);
        EXPECT_FALSE(peer.ended_sending) << "ended twice";
        peer.ended_sending = now;
        peer.waits_at_end = waits;
        ReadEnd(peer);
    }

    void Close(uint64_t connection, Ending how) override {
        Peer& peer = peers.at(connection);
        EXPECT_FALSE(peer.closed) << "closed twice";
        peer.closed = true;
        peer.closed_at = now;
        peer.ending = how;
        // Otherwise the socket goes on handing its client what it still holds.
        if (how == Ending::Abort || !peer.inbound.empty()) Reset(peer);
    }

    Clock::time_point now{};
    std::map<uint64_t, Peer> peers;
    std::deque<uint64_t> backlog;
    int waits = 0;
    int accepts_since_wait = 0;
    int most_accepts_between_waits = 0;

private:
    // Marks what each watch is ready for; true when any of them, or the listener, ends the wait.
    bool Mark(std::vector<Watch>& watched) {
        bool any = !backlog.empty();
        for (Watch& watch : watched) {
            const Peer& peer = peers.at(watch.connection);
            EXPECT_FALSE(peer.closed) << "waited on a closed connection";
            watch.failed = peer.client_reset;
            watch.hung_up = peer.client_closed || peer.client_reset;
            watch.readable = !peer.inbound.empty();
            watch.writable = !peer.ended_sending &&
                             (peer.client_reset || peer.reads_everything || peer.can_take > 0 ||
                              peer.unread < peer.send_buffer);
            switch (watch.interest) {
                case Interest::Read:
                    any = any || watch.readable || watch.hung_up;
                    break;
                case Interest::Write:
                    any = any || watch.writable || watch.hung_up;
                    break;
                case Interest::WriteAfterHangUp:
                    break;  // looked at when the wait is over; it never ends one
            }
        }
        return any;
    }

    // Once the client has read all its socket held after the loop ended sending, it reads the
    // end; one that closes then sends nothing more.
    static void ReadEnd(Peer& peer) {
        if (peer.read_end || !peer.ended_sending || peer.unread > 0 || peer.reset) return;
        peer.read_end = true;
        if (peer.closes_at_end) {
            peer.client_closed = true;
            peer.later.clear();
        }
    }

    // The client loses what its socket still held for it.
    static void Reset(Peer& peer) {
        peer.reset = true;
        peer.lost += peer.unread;
        peer.unread = 0;
    }

    // What a client does later happens when its time comes: bytes it sends arrive (at a closed
    // socket they reset it), and its own reset ends the connection.
    void Deliver() {
        for (auto& [id, peer] : peers) {
            if (peer.resets_at && *peer.resets_at <= now) {
                peer.resets_at.reset();
                peer.client_reset = true;
                peer.unread = 0;
                peer.later.clear();
            }
            while (!peer.later.empty() && peer.later.front().first <= now) {
                if (peer.closed) {
                    Reset(peer);
                } else if (!peer.client_reset) {
                    peer.inbound.push_back(std::move(peer.later.front().second));
                }
                peer.later.pop_front();
            }
        }
    }

    // The next time a client sends, resets or has read all its socket holds (it may then close).
    std::optional<Clock::time_point> NextEvent() const {
        std::optional<Clock::time_point> next;
        const auto consider = [&next](Clock::time_point at) {
            if (!next || at < *next) next = at;
        };
        for (const auto& [id, peer] : peers) {
            if (!peer.later.empty()) consider(peer.later.front().first);
            if (peer.resets_at) consider(*peer.resets_at);
            if (!peer.reads_everything && peer.unread > peer.can_take && peer.reads_per_second > 0) {
                // Rounded up, so that the pass to then reads it all.
                const size_t missing = peer.unread - peer.can_take;
                consider(now + std::chrono::nanoseconds((missing * 1'000'000'000 +
                                                         peer.reads_per_second - 1) /
                                                        peer.reads_per_second));
            }
        }
        return next;
    }

    uint64_t next_id_ = 1;
};

// A response of a given number of pieces, counting how many were made. The first `silent`
// pieces are work without output (as the capture download's checksum pass is); fail_at fails
// that piece.
class PiecesStream final : public ResponseStream {
public:
    PiecesStream(int pieces, size_t piece_bytes, int* made, int silent = 0, int fail_at = -1)
        : left_(pieces), bytes_(piece_bytes), made_(made), silent_(silent), fail_at_(fail_at) {}
    Step Next(std::string& out) override {
        const int piece = (*made_)++;
        if (piece == fail_at_) return Step::Failed;
        if (piece >= silent_) out.append(bytes_, 'z');
        return --left_ == 0 ? Step::Done : Step::More;
    }

private:
    int left_;
    size_t bytes_;
    int* made_;
    int silent_;
    int fail_at_;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\n\r\n"; }

class LoopTest : public ::testing::Test {
protected:
    LoopTest() {
        limits.intake.silent_capacity = 8;
        limits.accepts_per_pass = 4;
    }

    // Answers 200 with the path as the body, 400 when the request cannot be read; on_request
    // may do more first (take time, stream a response). "/download" streams download_pieces
    // pieces of 64 KiB (the first download_silent of them without output), or answers 503 when
    // the connection takes no more streams, as the capture download does.
    void Handle(HttpConnection& connection) {
        HttpRequest request;
        if (!ReadHttpRequest(connection, request)) {
            ++answered_400;
            return WriteJsonError(connection, 400, "Bad Request", "invalid request");
        }
        handled.push_back(request.path);
        if (on_request && on_request(request.path, connection)) return;
        if (request.path == "/download") {
            if (!connection.SendStream(std::make_unique<PiecesStream>(
                    download_pieces, 65536, &pieces_made, download_silent, download_fail_at))) {
                WriteJsonError(connection, 503, "Service Unavailable", "busy");
            }
            return;
        }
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

    // Ends the loop as the service's stop does.
    void Stop() { loop_.reset(); }

    void RunPasses(int passes) {
        for (int i = 0; i < passes; ++i) Loop().RunPass();
    }

    // Runs passes until the connection is closed (or the pretend clock has moved on by limit);
    // returns how many passes that took.
    int RunUntilClosed(uint64_t connection, Clock::duration limit = 60s) {
        const Clock::time_point end = sockets.now + limit;
        int passes = 0;
        while (!sockets.peers.at(connection).closed && sockets.now < end && passes < 100000) {
            Loop().RunPass();
            ++passes;
        }
        return passes;
    }

    // A client that asks for a download of 64 KiB pieces, made as it is taken, and takes only
    // can_take bytes of it, then reads_per_second more as time goes by.
    uint64_t ConnectDownloader(int pieces, size_t can_take, size_t reads_per_second = 0) {
        download_pieces = pieces;
        const uint64_t client = sockets.Connect({Get("/download")});
        FakeSockets::Peer& peer = sockets.peers.at(client);
        peer.reads_everything = false;
        peer.can_take = can_take;
        peer.reads_per_second = reads_per_second;
        return client;
    }

    // The answer went out whole: the client read its end, and no reset took any of it.
    bool AnsweredWith(uint64_t connection, const std::string& status_line) {
        const FakeSockets::Peer& peer = sockets.peers.at(connection);
        return peer.ended_sending && !peer.reset && peer.answer.rfind(status_line + "\r\n", 0) == 0;
    }
    bool Answered200(uint64_t connection) { return AnsweredWith(connection, "HTTP/1.1 200 OK"); }

    FakeSockets sockets;
    ConnectionLoopLimits limits;
    std::vector<std::string> handled;
    int answered_400 = 0;
    int pieces_made = 0;
    int download_pieces = 1;
    int download_silent = 0;
    int download_fail_at = -1;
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
        RunUntilClosed(client);
        const FakeSockets::Peer& peer = sockets.peers.at(client);
        EXPECT_TRUE(peer.closed);
        EXPECT_EQ(answered_400 - before, c.answered_400 ? 1 : 0);
        EXPECT_EQ(peer.answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0, c.answered_400);
        // No shutdown for a connection that sent nothing.
        EXPECT_EQ(peer.ending, c.answered_400 ? Ending::AfterResponse : Ending::Quiet);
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
    RunUntilClosed(stalled);
    EXPECT_TRUE(sockets.peers.at(stalled).closed);
    EXPECT_EQ(sockets.peers.at(stalled).ending, Ending::Abort);  // cut short, not ended as whole
    // Its first 5 s of waiting are its grace period.
    EXPECT_GE(sockets.now - stalled_since, 5s);
    EXPECT_LE(sockets.now - stalled_since, 6s);
    EXPECT_LE(pieces_made, 3);
}

TEST_F(LoopTest, AStalledReaderIsDroppedByTheClockWhateverElseTheServiceDoes) {
    const uint64_t stalled = ConnectDownloader(1000, 100000);
    RunPasses(2);
    const Clock::time_point stalled_since = sockets.now;
    // Status 200 times a second: every wait ends at once, and the time goes by between passes.
    int asked = 0;
    while (!sockets.peers.at(stalled).closed && sockets.now < stalled_since + 20s) {
        sockets.now += 5ms;
        sockets.Connect({Get("/status")});
        Loop().RunPass();
        ++asked;
    }
    EXPECT_TRUE(sockets.peers.at(stalled).closed);
    EXPECT_GE(sockets.now - stalled_since, 5s);
    EXPECT_LE(sockets.now - stalled_since, 6s);
    EXPECT_GT(asked, 900);
}

TEST_F(LoopTest, AReaderAboveTheFloorGetsTheWholeStream) {
    // 20 MiB, read just above the 2 MiB/s floor.
    const uint64_t reader = ConnectDownloader(320, 0, 3u << 20);
    RunUntilClosed(reader);
    EXPECT_EQ(sockets.peers.at(reader).ending, Ending::AfterResponse);
    EXPECT_EQ(sockets.peers.at(reader).answer.size(), 320u * 65536);
}

TEST_F(LoopTest, AResponseCutShortEndsInAResetNotAsIfItWereWhole) {
    download_fail_at = 3;  // after three pieces went out
    const uint64_t client = ConnectDownloader(10, 0);
    sockets.peers.at(client).reads_everything = true;
    RunUntilClosed(client);
    EXPECT_EQ(sockets.peers.at(client).answer.size(), 3u * 65536);
    EXPECT_EQ(sockets.peers.at(client).ending, Ending::Abort);
}

TEST_F(LoopTest, AReaderThatHungUpItsSendingSideCostsNoPassesWhileItWaits) {
    // Shut its sending side after the request and never reads: no pass is spent on it between
    // looks at its room, and its floor drops it as any other.
    const uint64_t stalled = ConnectDownloader(1000, 100000);
    sockets.peers.at(stalled).client_closed = true;
    RunPasses(3);
    const Clock::time_point stalled_since = sockets.now;
    const int passes = RunUntilClosed(stalled);
    EXPECT_EQ(sockets.peers.at(stalled).ending, Ending::Abort);
    EXPECT_LE(sockets.now - stalled_since, 6s);
    // One look every 50 ms at most.
    EXPECT_LE(passes, 6000 / 50 + 5);

    // One that takes bytes again is given more within 50 ms.
    const uint64_t paused = ConnectDownloader(1000, 100000);
    sockets.peers.at(paused).client_closed = true;
    RunPasses(3);
    const size_t before_pause = sockets.peers.at(paused).answer.size();
    ASSERT_EQ(before_pause, 100000u);
    sockets.peers.at(paused).can_take = 1 << 20;
    const Clock::time_point resumed = sockets.now;
    while (sockets.peers.at(paused).answer.size() == before_pause && sockets.now < resumed + 1s) {
        Loop().RunPass();
    }
    EXPECT_LE(sockets.now - resumed, 50ms);
    sockets.peers.at(paused).client_reset = true;
    RunUntilClosed(paused);

    // Half-closed and reading at 3 MiB/s: served whole, with a look at its room every 50 ms.
    const uint64_t reader = ConnectDownloader(160, 0, 3u << 20);
    sockets.peers.at(reader).client_closed = true;
    const Clock::time_point started = sockets.now;
    const int reading_passes = RunUntilClosed(reader);
    EXPECT_EQ(sockets.peers.at(reader).ending, Ending::AfterResponse);
    EXPECT_EQ(sockets.peers.at(reader).answer.size(), 160u * 65536);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(sockets.now - started);
    EXPECT_LE(reading_passes, took.count() / 50 + 10);
}

TEST_F(LoopTest, AResponseStopsAtItsNextStepOnceItsReaderIsGone) {
    // The first 1000 pieces are work without output, like a checksum pass: the reader resets
    // while it runs.
    download_silent = 1000;
    const uint64_t gone = ConnectDownloader(1010, 1 << 30);
    RunPasses(2);  // accepted; the request is read and the work begins
    EXPECT_EQ(pieces_made, OutgoingResponse::kStreamStepsPerWrite);
    sockets.peers.at(gone).client_reset = true;
    RunUntilClosed(gone);
    EXPECT_EQ(sockets.peers.at(gone).ending, Ending::Abort);
    EXPECT_EQ(pieces_made, OutgoingResponse::kStreamStepsPerWrite);

    // One that only hung up its sending side may still read: its work goes on to the end.
    pieces_made = 0;
    const uint64_t half_closed = ConnectDownloader(1010, 1 << 30);
    RunPasses(2);
    sockets.peers.at(half_closed).client_closed = true;
    RunUntilClosed(half_closed);
    EXPECT_EQ(pieces_made, 1010);
    EXPECT_EQ(sockets.peers.at(half_closed).ending, Ending::AfterResponse);
    EXPECT_EQ(sockets.peers.at(half_closed).answer.size(), 10u * 65536);
}

TEST_F(LoopTest, OnlyAFewStreamsAreMadeAtOnceAndTheNextIsToldAtOnce) {
    limits.streams_in_progress = 2;
    const uint64_t first = ConnectDownloader(100, 0);
    const uint64_t second = ConnectDownloader(100, 0);
    RunPasses(3);
    const uint64_t third = ConnectDownloader(100, 0);
    sockets.peers.at(third).reads_everything = true;
    RunPasses(2);
    EXPECT_TRUE(AnsweredWith(third, "HTTP/1.1 503 Service Unavailable"));
    EXPECT_FALSE(sockets.peers.at(first).closed);
    EXPECT_FALSE(sockets.peers.at(second).closed);
    EXPECT_EQ(pieces_made, 2);  // one piece each, waiting for its reader

    // A slot is free again once a stream is over.
    sockets.peers.at(first).client_reset = true;
    RunPasses(1);
    const uint64_t fourth = ConnectDownloader(3, 0);
    sockets.peers.at(fourth).reads_everything = true;
    RunUntilClosed(fourth);
    EXPECT_EQ(sockets.peers.at(fourth).ending, Ending::AfterResponse);
    EXPECT_EQ(sockets.peers.at(fourth).answer.size(), 3u * 65536);
}

TEST_F(LoopTest, PastTheBoundOnResponsesTheMostStalledGoesAndNewcomersAreServed) {
    limits.responses_in_progress = 3;
    size_t most_held = 0;  // answers kept for their readers, seen as each new one is made
    on_request = [&](const std::string& path, HttpConnection& connection) {
        if (path != "/big") return false;
        size_t held = 0;
        for (const auto& [id, peer] : sockets.peers) {
            held += !peer.answer.empty() && !peer.closed && !peer.ended_sending;
        }
        most_held = std::max(most_held, held);
        WriteHttpResponse(connection, 200, "OK", "text/plain", std::string(100000, 'b'));
        return true;
    };
    std::vector<uint64_t> stalled;
    const auto connect_stalled = [&] {
        stalled.push_back(sockets.Connect({Get("/big")}));
        sockets.peers.at(stalled.back()).reads_everything = false;
        sockets.peers.at(stalled.back()).can_take = 1000;  // then nothing more
    };
    for (int i = 0; i < 5; ++i) {
        connect_stalled();
        RunPasses(2);
        sockets.now += 100ms;
    }
    // Three are held; the two that waited longest for their readers went, cut short.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sockets.peers.at(stalled[static_cast<size_t>(i)]).closed, i < 2) << i;
    }
    EXPECT_EQ(sockets.peers.at(stalled[0]).ending, Ending::Abort);
    const uint64_t status = sockets.Connect({Get("/status")});
    RunPasses(2);
    EXPECT_TRUE(Answered200(status));

    // Many answered in one pass are held no more than that.
    for (int i = 0; i < 4; ++i) connect_stalled();
    RunPasses(2);
    EXPECT_LE(most_held, 3u);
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

TEST_F(LoopTest, SlowSendersGiveWayLongestFirstAndNeverHoldUpAWholeRequest) {
    limits.intake.sending_capacity = 4;
    limits.intake.sending_bytes = 1000;
    // Six slow senders start a second apart: past four, the one part-way longest is answered
    // with what it sent.
    std::vector<uint64_t> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(sockets.Connect({"GET / HT"}));
        RunPasses(2);
        sockets.now += 1s;
    }
    EXPECT_EQ(answered_400, 2);
    for (size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(AnsweredWith(slow[i], "HTTP/1.1 400 Bad Request"), i < 2) << i;
        EXPECT_EQ(sockets.peers.at(slow[i]).answer.empty(), i >= 2) << i;  // the rest still held
    }

    // A request sent whole is taken and answered at once beside them.
    const uint64_t whole = sockets.Connect({Get("/status")});
    RunPasses(2);
    EXPECT_TRUE(Answered200(whole));

    // One sent in two parts is the newest sender: three more slow ones start after its first
    // part, and it is still there for its second.
    const std::string request = Get("/two-parts");
    const uint64_t parts = sockets.Connect({request.substr(0, 10)});
    RunPasses(2);
    for (int i = 0; i < 3; ++i) {
        slow.push_back(sockets.Connect({"GET / HT"}));
        RunPasses(2);
    }
    sockets.peers.at(parts).inbound.push_back(request.substr(10));
    RunPasses(1);
    EXPECT_TRUE(Answered200(parts));

    // The bytes held count too: two senders of 600 bytes do not fit 1000, so the older goes.
    const int before = answered_400;
    const uint64_t older = sockets.Connect({"GET / HTTP/1.1\r\nX: " + std::string(580, 'x')});
    RunPasses(2);
    sockets.now += 1s;
    const uint64_t newer = sockets.Connect({"GET / HTTP/1.1\r\nX: " + std::string(580, 'x')});
    RunPasses(2);
    EXPECT_TRUE(AnsweredWith(older, "HTTP/1.1 400 Bad Request"));
    EXPECT_FALSE(sockets.peers.at(newer).closed);
    // The three slow ones held went first: they had been part-way longer still.
    EXPECT_EQ(answered_400 - before, 3 + 1);
}

TEST_F(LoopTest, AWholeResponseEndsWithoutAResetWhateverTheClientSendsAfterItsRequest) {
    using Peer = FakeSockets::Peer;
    struct Case {
        const char* name;
        bool closes_at_end;  // else it never closes
        std::function<void(Peer&, Clock::time_point started)> sends_later;
        bool reset;  // only when it still sends after its time is up
        Clock::duration longest_after_end;
        size_t read_after_end;
    };
    const std::string junk(256 << 10, 'j');
    const Case cases[] = {
        {"a pipelined request 0.3 s later", true,
         [](Peer& p, Clock::time_point t) { p.later.emplace_back(t + 300ms, Get("/second")); },
         false, 0ms, 0},
        {"a trailing CRLF", true,
         [](Peer& p, Clock::time_point t) { p.later.emplace_back(t + 1ms, "\r\n"); }, false, 0ms, 2},
        {"a CRLF every 0.25 s while it reads", true,
         [](Peer& p, Clock::time_point t) { p.KeepSending("\r\n", t, 250ms, t + 60s); }, false,
         0ms, 0},
        {"256 KiB of junk, then silence", false,
         [&](Peer& p, Clock::time_point t) { p.later.emplace_back(t + 100ms, junk); }, false, 5s,
         junk.size()},
        {"a CRLF every 10 ms for 30 s", false,
         [](Peer& p, Clock::time_point t) { p.KeepSending("\r\n", t, 10ms, t + 30s); }, true, 5s,
         0},
        {"4 MiB at once, then 64 KiB every 10 ms for 30 s", false,
         [](Peer& p, Clock::time_point t) {
             p.later.emplace_back(t + 100ms, std::string(4 << 20, 'j'));
             p.KeepSending(std::string(64 << 10, 'j'), t + 200ms, 10ms, t + 30s);
         },
         true, 5s, size_t{1} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handled.clear();
        // 4 MiB read at 4 MiB/s: the client sends while the response goes out.
        const uint64_t client = ConnectDownloader(64, 0, 4u << 20);
        Peer& peer = sockets.peers.at(client);
        peer.closes_at_end = c.closes_at_end;
        c.sends_later(peer, sockets.now);
        RunUntilClosed(client);
        ASSERT_TRUE(peer.closed);
        const int waits_while_lingering = sockets.waits - peer.waits_at_end;
        sockets.Pass(1s);  // what the client still sends reaches a closed socket
        EXPECT_EQ(handled, std::vector<std::string>{"/download"});  // nothing more was answered
        EXPECT_EQ(peer.answer.size(), 64u * 65536);
        EXPECT_EQ(peer.ending, Ending::AfterResponse);
        EXPECT_EQ(peer.reset, c.reset);
        ASSERT_TRUE(peer.ended_sending);
        // The client's close is seen at once; one that does not close is ended at its time.
        const Clock::duration after_end = *peer.closed_at - *peer.ended_sending;
        EXPECT_GE(after_end, c.longest_after_end);
        EXPECT_LE(after_end, c.longest_after_end + 250ms);
        if (c.read_after_end > 0) {
            EXPECT_EQ(peer.received_after_end, c.read_after_end);
        }
        EXPECT_LE(peer.received_after_end, limits.linger.bytes);
        // Its wakes are bounded too: whole waits, and a bounded number of receives.
        const size_t most_receives = limits.linger.bytes / LingeringConnections::kLeastBytesPerReceive;
        EXPECT_LE(static_cast<size_t>(waits_while_lingering), after_end / 250ms + most_receives + 3);
    }
}

TEST_F(LoopTest, APeerThatResetsWhileLingeringIsClosedInTheWaitThatSeesIt) {
    const uint64_t client = sockets.Connect({Get("/status")});
    FakeSockets::Peer& peer = sockets.peers.at(client);
    peer.closes_at_end = false;
    RunPasses(2);
    ASSERT_TRUE(Answered200(client));
    const Clock::time_point reset_at = sockets.now + 1s;
    peer.resets_at = reset_at;
    // Kept, it would end every wait at once until its time is up.
    const int waits_before = sockets.waits;
    for (int i = 0; i < 20 && !peer.closed; ++i) Loop().RunPass();
    ASSERT_TRUE(peer.closed);
    EXPECT_EQ(*peer.closed_at, reset_at);
    EXPECT_LE(sockets.waits - waits_before, 1s / 250ms + 1);
}

TEST_F(LoopTest, ADownloadsEndStillInItsSocketOutlivesAFloodOfShortAnswers) {
    for (const int per_second : {100, 1000}) {
        SCOPED_TRACE(per_second);
        // 8 MiB read at 3 MiB/s with a CRLF every 0.25 s as it reads: its last 4 MiB wait in its
        // socket for more than a second after the loop handed them over.
        const uint64_t download = ConnectDownloader(128, 0, 3u << 20);
        FakeSockets::Peer& reader = sockets.peers.at(download);
        reader.send_buffer = 4u << 20;
        reader.KeepSending("\r\n", sockets.now, 250ms, sockets.now + 60s);
        // Meanwhile short requests, each kept open past its linger, every other one with 2 KiB
        // of junk after it.
        std::vector<uint64_t> flood;
        size_t most_lingering = 0;
        const Clock::time_point started = sockets.now;
        while (!reader.closed && sockets.now < started + 20s) {
            sockets.Pass(std::chrono::nanoseconds(1s) / per_second);
            flood.push_back(sockets.Connect({Get("/status")}));
            FakeSockets::Peer& short_one = sockets.peers.at(flood.back());
            short_one.closes_at_end = false;
            if (flood.size() % 2 == 0) short_one.later.emplace_back(sockets.now + 1ms, std::string(2048, 'j'));
            Loop().RunPass();
            size_t lingering = 0;
            for (const auto& [id, peer] : sockets.peers) lingering += peer.ended_sending && !peer.closed;
            most_lingering = std::max(most_lingering, lingering);
        }
        ASSERT_TRUE(reader.closed);
        sockets.Pass(1s);  // a CRLF it still sent would reach a closed socket
        EXPECT_EQ(reader.answer.size(), 128u * 65536);
        EXPECT_TRUE(reader.read_end);  // every byte, then a clean end
        EXPECT_FALSE(reader.reset);
        EXPECT_EQ(reader.lost, 0u);
        // The flood's own answers gave way to each other, each read before its close.
        int pushed_out = 0;
        for (const uint64_t id : flood) {
            const FakeSockets::Peer& peer = sockets.peers.at(id);
            if (!peer.closed) continue;
            EXPECT_TRUE(Answered200(id)) << id;
            pushed_out += *peer.closed_at - *peer.ended_sending < 1s;
        }
        EXPECT_GT(pushed_out, 0);
        EXPECT_LE(most_lingering, limits.linger.connections + 1);
        // What is left of the flood is ended by its time before the next rate.
        sockets.Pass(6s);
        RunPasses(2);
    }
}

TEST_F(LoopTest, LingeringIsBoundedAndCostsTheOthersNothing) {
    limits.linger.connections = 3;
    // Five answered clients that never close, each with a CRLF sent after its request.
    std::vector<uint64_t> quiet;
    for (int i = 0; i < 5; ++i) {
        quiet.push_back(sockets.Connect({Get("/quiet")}));
        sockets.peers.at(quiet.back()).closes_at_end = false;
        sockets.peers.at(quiet.back()).later.emplace_back(sockets.now + 1ms, "\r\n");
        RunPasses(3);
        sockets.now += 100ms;
    }
    // Past three, the one lingering longest was ended; what it sent was read first, so its close
    // reset nothing.
    for (size_t i = 0; i < quiet.size(); ++i) {
        const FakeSockets::Peer& peer = sockets.peers.at(quiet[i]);
        EXPECT_TRUE(Answered200(quiet[i])) << i;
        EXPECT_EQ(peer.closed, i < 2) << i;
        EXPECT_EQ(peer.received_after_end, 2u) << i;
    }
    // A newcomer is served; the oldest left gives way to it. It sent another CRLF while the
    // newcomer was answered: that is read before the close too.
    on_request = [&](const std::string& path, HttpConnection&) {
        if (path == "/status") sockets.peers.at(quiet[2]).inbound.push_back("\r\n");
        return false;
    };
    const uint64_t status = sockets.Connect({Get("/status")});
    RunPasses(2);
    EXPECT_TRUE(Answered200(status));
    EXPECT_TRUE(sockets.peers.at(quiet[2]).closed);
    EXPECT_EQ(sockets.peers.at(quiet[2]).received_after_end, 4u);

    // The silent ones cost no passes: every wait runs its whole time until theirs is up.
    const int waits_before = sockets.waits;
    const Clock::time_point since = sockets.now;
    RunUntilClosed(quiet[4]);
    EXPECT_TRUE(sockets.peers.at(quiet[3]).closed);
    EXPECT_LE(sockets.waits - waits_before, (sockets.now - since) / 250ms + 3);
    for (const uint64_t id : quiet) {
        EXPECT_EQ(sockets.peers.at(id).ending, Ending::AfterResponse) << id;
        EXPECT_FALSE(sockets.peers.at(id).reset) << id;
    }
}

TEST_F(LoopTest, LingeringDownloadsAreBoundedApartFromOtherAnswers) {
    limits.linger.connections = 2;
    limits.linger.streams = 2;
    std::vector<uint64_t> downloads;
    std::vector<uint64_t> answers;
    for (int i = 0; i < 3; ++i) {
        downloads.push_back(ConnectDownloader(1, 1 << 20));
        answers.push_back(sockets.Connect({Get("/status")}));
        for (const uint64_t id : {downloads.back(), answers.back()}) {
            sockets.peers.at(id).closes_at_end = false;
        }
        RunPasses(3);
        sockets.now += 100ms;
    }
    // Past two of each kind, the one of that kind lingering longest went.
    for (size_t i = 0; i < 3; ++i) {
        for (const uint64_t id : {downloads[i], answers[i]}) {
            const FakeSockets::Peer& peer = sockets.peers.at(id);
            EXPECT_TRUE(peer.read_end) << id;
            EXPECT_EQ(peer.closed, i == 0) << id;
        }
    }
}

TEST_F(LoopTest, AtStopAResponseGoingOutIsResetAndOneThatWentOutWholeIsClosed) {
    const uint64_t going = ConnectDownloader(100, 100000);  // then it takes nothing more
    const uint64_t whole = sockets.Connect({Get("/status")});
    sockets.peers.at(whole).closes_at_end = false;
    const uint64_t silent = sockets.Connect();
    RunPasses(3);
    ASSERT_TRUE(Answered200(whole));
    for (const uint64_t id : {going, whole, silent}) ASSERT_FALSE(sockets.peers.at(id).closed) << id;
    Stop();
    // Cut short: the reader must not take what it got for the whole archive.
    EXPECT_EQ(sockets.peers.at(going).ending, Ending::Abort);
    EXPECT_EQ(sockets.peers.at(whole).ending, Ending::AfterResponse);
    EXPECT_FALSE(sockets.peers.at(whole).reset);
    EXPECT_EQ(sockets.peers.at(silent).ending, Ending::Quiet);
}

}  // namespace
}  // namespace pelwark
