/*
 * Holds connections whose response has gone out, until the peer closes or a bound passes. Add
 * half-closes each connection and records it. On each loop round, AddWatches asks for read watches
 * on those still under the byte bound. After the wait, Serve takes the watches in that same order,
 * drains the readable ones, closes those that hung up or failed, and ends those past the time
 * bound. Between AddWatches and Serve, lingering_ must not change, or the watches no longer line
 * up with the entries. NextDeadline tells the loop when the next time bound falls.
 */
#include "lingering_connections.h"

#include <algorithm>

namespace pelwark {

using Ending = LoopSockets::Ending;

LingeringConnections::LingeringConnections(LoopSockets& sockets, const LingerLimits& limits)
    : sockets_(sockets), limits_(limits) {}

LingeringConnections::~LingeringConnections() {
    for (const Lingering& lingering : lingering_) {
        sockets_.Close(lingering.connection, Ending::AfterResponse);
    }
}

void LingeringConnections::Add(uint64_t connection, Response response, Clock::time_point now) {
    sockets_.EndSending(connection);
    // Appending keeps the vector in order of arrival, so the first entry of a kind found below is
    // the oldest of that kind.
    lingering_.push_back({connection, now, response, 0});
    // Each kind has its own bound: past it, the one of that kind lingering longest is ended.
    const auto alike = [response](const Lingering& other) { return other.response == response; };
    const size_t bound = response == Response::Streamed ? limits_.streams : limits_.connections;
    // For example, with a streams bound of 16, the 17th streamed connection makes held 17 and ends
    // the oldest streamed one. Connections kept whole are not touched.
    auto held = static_cast<size_t>(std::count_if(lingering_.begin(), lingering_.end(), alike));
    for (; held > bound; --held) {
        const auto longest = std::find_if(lingering_.begin(), lingering_.end(), alike);
        End(*longest);
        lingering_.erase(longest);
    }
}

void LingeringConnections::AddWatches(std::vector<Watch>& watched) const {
    for (const Lingering& lingering : lingering_) {
        if (Watched(lingering)) watched.push_back({lingering.connection, LoopSockets::Interest::Read});
    }
}

void LingeringConnections::Serve(const Watch* watches, Clock::time_point now) {
    std::vector<Lingering> kept;
    kept.reserve(lingering_.size());
    for (Lingering& lingering : lingering_) {
        bool open = true;
        if (Watched(lingering)) {
            // Watched is the same test AddWatches used, so the watch pointer advances exactly once
            // per watched entry.
            const Watch& watch = *watches++;
            if (watch.failed) {
                open = false;
            } else if (watch.readable) {
                open = Drain(lingering);
            } else if (watch.hung_up) {
                open = false;  // the peer closed, with nothing left to read
            }
        }
        if (!open) {
            sockets_.Close(lingering.connection, Ending::AfterResponse);
        } else if (now - lingering.since >= limits_.longest) {
            End(lingering);
        } else {
            // An entry past its byte bound is no longer watched or read but stays until its time
            // is up.
            kept.push_back(lingering);
        }
    }
    lingering_ = std::move(kept);
}

std::optional<LingeringConnections::Clock::time_point> LingeringConnections::NextDeadline() const {
    std::optional<Clock::time_point> earliest;
    for (const Lingering& lingering : lingering_) {
        const Clock::time_point deadline = lingering.since + limits_.longest;
        if (!earliest || deadline < *earliest) earliest = deadline;
    }
    return earliest;
}

bool LingeringConnections::Drain(Lingering& lingering) {
    char dropped[16384];
    while (Watched(lingering)) {
        // The loop checks Watched before this subtraction, so dropped is below bytes and the
        // result never wraps. Counting each receive as at least 4096 limits a 1 MiB bound to 256
        // receives, even for 10-byte trickles.
        const size_t room = std::min(sizeof(dropped), limits_.bytes - lingering.dropped);
        const long received = sockets_.Receive(lingering.connection, dropped, room);
        // A result of 0 ends the drain with the connection kept. A negative result makes Serve
        // close it.
        if (received == 0) return true;
        if (received < 0) return false;
        lingering.dropped += std::max(static_cast<size_t>(received), kLeastBytesPerReceive);
    }
    return true;
}

void LingeringConnections::End(Lingering& lingering) {
    // Draining first leaves nothing unread at the close. Its result is ignored because the socket
    // is closed either way.
    Drain(lingering);
    sockets_.Close(lingering.connection, Ending::AfterResponse);
}

}  // namespace pelwark
