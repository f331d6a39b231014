// Connections whose response went out whole, ending gracefully. Closing a socket that holds
// bytes it has not read, or that receives bytes after it was closed, resets the connection, and
// a reset throws away what the reader has not taken yet: a client that sent anything after its
// request (a pipelined request, a stray CRLF) would lose the end of its response. So the sending
// side is ended first (the reader gets its end of stream after the last byte), and what the
// client still sends is read and dropped until it closes too; only then is the socket closed.
// A client that keeps sending, or never closes, is ended by bounds in bytes and in time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "loop_sockets.h"

namespace pelwark {

struct LingerLimits {
    // Longest time a connection lingers: its reader had this long to take the rest of the
    // response and close. A client that is still silent then is closed with nothing unread.
    std::chrono::milliseconds longest{5000};
    // Bytes read and dropped per connection, each receive counting as at least
    // kLeastBytesPerReceive, so that a client trickling bytes wakes the loop a bounded number of
    // times too. Past them nothing more is read (the client's own window then stops it) until its
    // time is up: it costs no more work.
    size_t bytes = 1u << 20;
    // Connections lingering at once whose response was kept whole: every answer but the capture
    // download's. Past this many the one of them lingering longest is ended: its reader has had
    // the most time. Anyone may ask for these, a flood without the session token included, so
    // the flood's own answers are the ones that give way.
    size_t connections = 64;
    // Connections lingering at once whose response was streamed: the capture download, which
    // only a holder of the session token is given, so no flood without it reaches this bound.
    // They are counted apart because the end of an archive can still sit in its socket,
    // megabytes of it, for seconds after the last byte was handed over: ended then, the
    // connection is reset at its reader's next byte and the reader loses that end. Past this
    // many the streamed one lingering longest is ended.
    size_t streams = 16;
};

class LingeringConnections {
public:
    static constexpr size_t kLeastBytesPerReceive = 4096;

    using Clock = std::chrono::steady_clock;
    using Watch = LoopSockets::Watch;

    LingeringConnections(LoopSockets& sockets, const LingerLimits& limits);
    LingeringConnections(const LingeringConnections&) = delete;
    LingeringConnections& operator=(const LingeringConnections&) = delete;
    // Closes every one still held: their responses are whole, so a plain close.
    ~LingeringConnections();

    // How a response was made, which decides the bound its connection counts against.
    enum class Response {
        KeptWhole,  // made whole by its handler
        Streamed,   // made piece by piece as its reader took it
    };

    // Ends the connection's sending side and keeps it until its peer closes or a bound passes.
    void Add(uint64_t connection, Response response, Clock::time_point now);

    // Appends a watch for bytes on each connection still read, in the order Serve takes them.
    void AddWatches(std::vector<Watch>& watched) const;
    // Reads what the watches (from AddWatches, after the wait) report, closes those whose peer
    // closed or failed, and ends those whose time is up.
    void Serve(const Watch* watches, Clock::time_point now);

    // The earliest time a connection's linger runs out.
    std::optional<Clock::time_point> NextDeadline() const;
    size_t size() const { return lingering_.size(); }

private:
    struct Lingering {
        uint64_t connection = 0;
        Clock::time_point since;
        Response response = Response::KeptWhole;
        size_t dropped = 0;  // bytes read and dropped, as counted against the bound
    };

    bool Watched(const Lingering& lingering) const { return lingering.dropped < limits_.bytes; }
    // Reads and drops what has arrived, within the byte bound. False once the peer has closed or
    // failed.
    bool Drain(Lingering& lingering);
    // Reads what has already arrived, so that nothing is left unread, and closes.
    void End(Lingering& lingering);

    LoopSockets& sockets_;
    LingerLimits limits_;
    std::vector<Lingering> lingering_;  // in the order they began lingering
};

}  // namespace pelwark
