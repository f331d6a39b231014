// The sockets under the connection loop; on Windows, Winsock. Every call returns at once, except
// Wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelwark {

class LoopSockets {
public:
    // What the loop waits for on one connection. A hang-up or a failure is reported whatever is
    // asked.
    enum class Interest {
        // Bytes from the peer: a request arriving, or bytes after a response went out whole.
        // Also used while a response is still being made, when only a failure is acted on.
        Read,
        Write,  // room for response bytes
        // Room for response bytes on a connection whose peer has closed its sending side: its
        // hang-up would end every wait at once, so it does not end the wait; its room is looked
        // at when the wait is over (the loop keeps such waits short).
        WriteAfterHangUp,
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
        AfterResponse,  // its response went out whole and its sending side was ended: closed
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
    // A capacity of 0 reads as a close: a receive of no bytes cannot tell one apart.
    virtual long Receive(uint64_t connection, char* buffer, size_t capacity) = 0;
    // > 0 bytes taken, 0 when the socket takes nothing now, negative on failure.
    virtual long Send(uint64_t connection, const char* data, size_t count) = 0;
    // Nothing more is sent: the peer reads its end of stream after the bytes already taken.
    virtual void EndSending(uint64_t connection) = 0;
    virtual void Close(uint64_t connection, Ending how) = 0;
};

}  // namespace pelwark
