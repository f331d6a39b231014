// The service's one thread over all its connections: it waits for any of them (and the
// listener), reads what each has sent, answers each request once it is whole, and writes every
// response out as its reader takes it. No client, however slow to send or to read, makes it
// wait for that client: each is bounded by its own deadlines instead.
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

// The sockets under the loop; on Windows, Winsock. Every call returns at once.
class LoopSockets {
public:
    // One connection the loop waits for: to read, or to write a response.
    struct Watch {
        uint64_t connection = 0;
        bool for_write = false;
        bool ready = false;  // set by Wait: readable (or closed) / writable (or failed)
    };

    virtual ~LoopSockets() = default;

    // Waits up to timeout for the listener (when listen is true) or any watched connection to be
    // ready, and marks the ready ones. Returns true when the listener has connections waiting.
    virtual bool Wait(bool listen, std::vector<Watch>& watched, std::chrono::milliseconds timeout) = 0;
    // A connection from the listen backlog, or nothing when none is waiting.
    virtual std::optional<uint64_t> Accept() = 0;
    // > 0 bytes received, 0 when nothing is there now, negative when the peer closed or failed.
    virtual long Receive(uint64_t connection, char* buffer, size_t capacity) = 0;
    // > 0 bytes taken, 0 when the socket takes nothing now, negative on failure.
    virtual long Send(uint64_t connection, const char* data, size_t count) = 0;
    // After a response the connection is shut down in both directions first; a connection that
    // sent nothing, or whose response failed, is just closed.
    virtual void Close(uint64_t connection, bool after_response) = 0;
};

struct ConnectionLoopLimits {
    RequestIntakeLimits intake;
    SendLimits send;
    std::chrono::milliseconds longest_wait{250};  // how long a stop request can go unnoticed
    // Connections taken from the backlog in one pass, so that reading and writing keep pace
    // with a flood of connections; below the silent bound, so that each one is read at least
    // once before newer ones can push it out.
    size_t accepts_per_pass = 64;
    // Responses still going out; while this many are, no more connections are accepted.
    size_t responses_in_progress = 64;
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

    // One wait, then everything it brought: reads, writes, accepts, answers.
    void RunPass();

private:
    struct Responding {
        uint64_t connection = 0;
        std::unique_ptr<OutgoingResponse> response;
        OutgoingResponse::Progress progress = OutgoingResponse::Progress::MoreToMake;
    };

    std::chrono::milliseconds NextWaitLimit(Clock::time_point now) const;
    void ReadAvailable(uint64_t connection, Clock::time_point now);
    // False when the response is over and the connection was closed.
    bool WriteAvailable(Responding& responding);
    void AcceptWaiting(Clock::time_point now);
    void Answer(std::vector<ArrivedRequest> arrived);

    LoopSockets& sockets_;
    Handler handler_;
    ConnectionLoopLimits limits_;
    std::function<Clock::time_point()> now_;
    RequestIntake intake_;
    std::vector<Responding> responding_;
};

}  // namespace pelwark
