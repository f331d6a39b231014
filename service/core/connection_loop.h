// The service's one thread over all its connections: it waits for any of them (and the
// listener), reads what each has sent, answers each request once it is whole, and writes every
// response out as its reader takes it. No client, however slow to send or to read, makes it
// wait for that client: each is bounded by its own deadlines instead, and what slow clients
// hold together is bounded so that the listener is always watched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "outgoing_response.h"
#include "request_intake.h"
#include "send_progress.h"

namespace pelwark {

// The sockets under the loop; on Windows, Winsock. Every call returns at once, except Wait.
class LoopSockets {
public:
    // What the loop waits for on one connection.
    enum class Interest {
        Read,   // request bytes, or the peer closing
        Write,  // room for response bytes
        // Room for response bytes on a connection whose peer has closed its sending side: its
        // hang-up would end every wait at once, so it does not end the wait; its room is looked
        // at when the wait is over (the loop keeps such waits short).
        WriteAfterHangUp,
        Failure,  // only whether the connection failed (its response is still being made)
    };
    struct Watch {
        uint64_t connection = 0;
        Interest interest = Interest::Read;
        // Set by Wait.
        bool readable = false;  // bytes have arrived
        bool writable = false;  // the socket takes bytes
        bool hung_up = false;   // the peer has closed its sending side (it may still read)
        bool failed = false;    // reset or failed: the connection is gone
    };
    // How a connection ends.
    enum class Ending {
        Quiet,          // never answered: just closed
        AfterResponse,  // its response went out whole: shut down in both directions, then closed
        Abort,          // its response was cut short: reset, so the reader cannot take what it
                        // got for the whole response
    };

    virtual ~LoopSockets() = default;

    // Waits up to timeout for the listener or any watched connection to be ready, and marks
    // what each is ready for. Returns true when the listener has connections waiting.
    virtual bool Wait(std::vector<Watch>& watched, std::chrono::milliseconds timeout) = 0;
    // A connection from the listen backlog, or nothing when none is waiting.
    virtual std::optional<uint64_t> Accept() = 0;
    // > 0 bytes received, 0 when nothing is there now, negative when the peer closed or failed.
    virtual long Receive(uint64_t connection, char* buffer, size_t capacity) = 0;
    // > 0 bytes taken, 0 when the socket takes nothing now, negative on failure.
    virtual long Send(uint64_t connection, const char* data, size_t count) = 0;
    virtual void Close(uint64_t connection, Ending how) = 0;
};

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
    // what they read in one pass (16 chunks of 64 KiB each) keeps the pass short.
    size_t streams_in_progress = 4;
    // How often the room of a reader that hung up its sending side is looked at.
    std::chrono::milliseconds hang_up_recheck{50};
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
    // Closes every connection still held.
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
};

}  // namespace pelwark
