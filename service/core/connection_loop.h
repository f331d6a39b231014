// The service's one thread over all its connections: it waits for any of them (and the
// listener), reads what each has sent, answers each request once it is whole, writes every
// response out as its reader takes it, and ends a connection whose response went out whole
// without a reset. No client, however slow to send or to read, makes it wait for that client:
// each is bounded by its own deadlines instead, and what slow clients hold together is bounded
// so that the listener is always watched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lingering_connections.h"
#include "loop_sockets.h"
#include "outgoing_response.h"
#include "request_intake.h"
#include "send_progress.h"

namespace pelwark {

struct ConnectionLoopLimits {
    RequestIntakeLimits intake;
    SendLimits send;
    std::chrono::milliseconds longest_wait{250};  // how long a stop request can go unnoticed
    // Connections taken from the backlog in one pass, so that reading and writing keep pace
    // with a flood of connections; below the silent bound, so that each one is looked at at
    // least once before newer ones can push it out.
    size_t accepts_per_pass = 64;
    // Responses going out at once. Past this many, the one whose reader has gone longest without
    // taking a byte is dropped: the answers held stay bounded and newcomers are still served.
    size_t responses_in_progress = 64;
    // Streamed responses (capture downloads) being made at once; one more is refused, and its
    // handler answers that it is busy. Four leave room for the page and a tool or two, while
    // what they read in one pass (OutgoingResponse::kStreamStepsPerWrite steps each, a step
    // reading at most one kCaptureZipChunkBytes chunk) keeps the pass short.
    size_t streams_in_progress = 4;
    // How often the room of a reader that hung up its sending side is looked at.
    std::chrono::milliseconds hang_up_recheck{50};
    // Connections whose response went out whole, until their client closes too.
    LingerLimits linger;
};

class ConnectionLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Answers one request: reads it from the connection and writes one response into it.
    using Handler = std::function<void(HttpConnection& connection)>;

    ConnectionLoop(LoopSockets& sockets, Handler handler,
                   const ConnectionLoopLimits& limits = ConnectionLoopLimits{},
                   std::function<Clock::time_point()> now = Clock::now);
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;
    // Closes every connection still held: a response still going out is cut short (a reset),
    // one that went out whole is simply closed.
    ~ConnectionLoop();

    // One wait, then everything it brought: writes, reads and answers, accepts.
    void RunPass();

private:
    struct Responding {
        uint64_t connection = 0;
        std::unique_ptr<OutgoingResponse> response;
        OutgoingResponse::Progress progress = OutgoingResponse::Progress::MoreToMake;
        bool peer_hung_up = false;  // the peer has closed its sending side
    };

    std::chrono::milliseconds NextWaitLimit(Clock::time_point now) const;
    LoopSockets::Interest InterestOf(const Responding& responding) const;
    void ReadAvailable(uint64_t connection, Clock::time_point now);
    // False when the response is over and the connection was closed.
    bool WriteAvailable(Responding& responding);
    // False when the connection was closed.
    bool Serve(Responding& responding, const LoopSockets::Watch& watch);
    void ServeResponses(const LoopSockets::Watch* watches);
    void AcceptWaiting(Clock::time_point now);
    void Answer(ArrivedRequest request);
    void DropMostStalledOverBound();

    LoopSockets& sockets_;
    Handler handler_;
    ConnectionLoopLimits limits_;
    std::function<Clock::time_point()> now_;
    RequestIntake intake_;
    StreamSlots stream_slots_;
    std::vector<Responding> responding_;
    LingeringConnections lingering_;
};

}  // namespace pelwark
