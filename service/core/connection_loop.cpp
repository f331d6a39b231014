#include "connection_loop.h"

#include <algorithm>
#include <utility>

#include "http_request.h"

namespace pelwark {

using std::chrono::milliseconds;
using Interest = LoopSockets::Interest;
using Ending = LoopSockets::Ending;
using Progress = OutgoingResponse::Progress;
using LingerResponse = LingeringConnections::Response;

ConnectionLoop::ConnectionLoop(LoopSockets& sockets, Handler handler,
                               const ConnectionLoopLimits& limits,
                               std::function<Clock::time_point()> now)
    : sockets_(sockets), handler_(std::move(handler)), limits_(limits), now_(std::move(now)),
      intake_(limits.intake), stream_slots_(limits.streams_in_progress),
      lingering_(sockets, limits.linger) {}

ConnectionLoop::~ConnectionLoop() {
    for (const uint64_t connection : intake_.Connections()) sockets_.Close(connection, Ending::Quiet);
    for (const Responding& responding : responding_) {
        sockets_.Close(responding.connection, Ending::Abort);
    }
}

void ConnectionLoop::RunPass() {
    const Clock::time_point before = now_();
    const std::vector<uint64_t> reading = intake_.Connections();
    std::vector<LoopSockets::Watch> watched;
    watched.reserve(reading.size() + responding_.size() + lingering_.size());
    for (const uint64_t connection : reading) watched.push_back({connection, Interest::Read});
    for (const Responding& responding : responding_) {
        watched.push_back({responding.connection, InterestOf(responding)});
    }
    const size_t first_lingering = watched.size();
    lingering_.AddWatches(watched);
    const bool listener_ready = sockets_.Wait(watched, NextWaitLimit(before));
    const Clock::time_point now = now_();

    // Before anything adds to them, the connections ending gracefully: those whose client closed
    // or whose time is up free their sockets.
    lingering_.Serve(watched.data() + first_lingering, now);
    // The responses the wait was about come next: answers made below join them after.
    ServeResponses(watched.data() + reading.size());

    // Everything that arrived up to now is read before any deadline is judged against now, so
    // time the loop spent elsewhere (a long handler) never counts as a client's silence. Each
    // request is answered as soon as it is whole, so whole requests are never held side by side.
    for (size_t i = 0; i < reading.size(); ++i) {
        const LoopSockets::Watch& watch = watched[i];
        if (watch.failed || (watch.hung_up && !watch.readable)) {
            intake_.End(watch.connection);  // closed, with nothing more to read
        } else if (watch.readable) {
            ReadAvailable(watch.connection, now);
        }
        if (auto request = intake_.TakeFinished(watch.connection)) Answer(std::move(*request));
    }

    if (listener_ready) AcceptWaiting(now);
    for (const uint64_t dropped : intake_.DropOverCapacity(now)) sockets_.Close(dropped, Ending::Quiet);
    std::vector<uint64_t> silent;
    for (ArrivedRequest& request : intake_.TakeReady(now, silent)) Answer(std::move(request));
    for (const uint64_t connection : silent) sockets_.Close(connection, Ending::Quiet);
}

void ConnectionLoop::ServeResponses(const LoopSockets::Watch* watches) {
    std::vector<Responding> kept;
    kept.reserve(responding_.size());
    for (size_t i = 0; i < responding_.size(); ++i) {
        if (Serve(responding_[i], watches[i])) kept.push_back(std::move(responding_[i]));
    }
    responding_ = std::move(kept);
}

Interest ConnectionLoop::InterestOf(const Responding& responding) const {
    // While the response is made nothing is written; only a failure is acted on.
    if (responding.progress == Progress::MoreToMake) return Interest::Read;
    return responding.peer_hung_up ? Interest::WriteAfterHangUp : Interest::Write;
}

milliseconds ConnectionLoop::NextWaitLimit(Clock::time_point now) const {
    milliseconds wait = limits_.longest_wait;
    for (const auto deadline : {intake_.NextDeadline(), lingering_.NextDeadline()}) {
        if (!deadline) continue;
        const auto left = std::chrono::ceil<milliseconds>(*deadline - now);
        wait = std::clamp(left, milliseconds(0), wait);
    }
    for (const Responding& responding : responding_) {
        if (responding.progress == Progress::MoreToMake) return milliseconds(0);
        if (const auto judgement = responding.response->NextJudgement(now)) {
            wait = std::min(wait, *judgement);
        }
        if (responding.peer_hung_up) wait = std::min(wait, limits_.hang_up_recheck);
    }
    return wait;
}

// Receives of the reader's chunk size, as many as the socket has bytes for: a request is read
// to its end (or its cap) in one pass.
void ConnectionLoop::ReadAvailable(uint64_t connection, Clock::time_point now) {
    char chunk[kHttpReceiveChunk];
    for (;;) {
        const long received = sockets_.Receive(connection, chunk, sizeof(chunk));
        if (received == 0) return;  // nothing more for now
        if (received < 0) {
            intake_.End(connection);
            return;
        }
        // Whole, past the request cap or ended for others: the rest is not read.
        if (!intake_.Receive(connection, chunk, static_cast<size_t>(received), now)) return;
    }
}

// Responses are judged and written by the clock as it is then, not as it was after the wait:
// a reader is waited for by the clock, and a long handler earlier in the pass is not its waiting.
bool ConnectionLoop::Serve(Responding& responding, const LoopSockets::Watch& watch) {
    if (watch.failed) {
        // The reader is gone: nothing more is made for it (a download stops at its next step).
        sockets_.Close(responding.connection, Ending::Abort);
        return false;
    }
    if (responding.progress == Progress::WaitingForReader) {
        // A hang-up without room: the peer sends no more but may still read.
        if (watch.hung_up) responding.peer_hung_up = true;
        if (!responding.response->KeepsUp(now_())) {
            sockets_.Close(responding.connection, Ending::Abort);  // a reader far below the floor
            return false;
        }
        if (!watch.writable) return true;
    }
    return WriteAvailable(responding);
}

bool ConnectionLoop::WriteAvailable(Responding& responding) {
    const uint64_t connection = responding.connection;
    responding.progress = responding.response->Write(
        [&](const char* data, size_t count) { return sockets_.Send(connection, data, count); },
        now_());
    switch (responding.progress) {
        case Progress::Finished:
            lingering_.Add(connection,
                           responding.response->Streamed() ? LingerResponse::Streamed
                                                           : LingerResponse::KeptWhole,
                           now_());
            return false;
        case Progress::Failed:
            sockets_.Close(connection, Ending::Abort);
            return false;
        case Progress::WaitingForReader:
        case Progress::MoreToMake:
            break;
    }
    return true;
}

void ConnectionLoop::AcceptWaiting(Clock::time_point now) {
    for (size_t i = 0; i < limits_.accepts_per_pass; ++i) {
        const std::optional<uint64_t> connection = sockets_.Accept();
        if (!connection) return;
        intake_.Add(*connection, now);
    }
}

void ConnectionLoop::Answer(ArrivedRequest request) {
    Responding responding;
    responding.connection = request.connection;
    responding.response = std::make_unique<OutgoingResponse>(limits_.send, &stream_slots_);
    {
        HandlerConnection connection(request.bytes, *responding.response);
        handler_(connection);
    }
    // Most answers go out whole at once; the rest are written in later passes.
    if (!WriteAvailable(responding)) return;
    responding_.push_back(std::move(responding));
    DropMostStalledOverBound();
}

void ConnectionLoop::DropMostStalledOverBound() {
    while (responding_.size() > limits_.responses_in_progress) {
        auto stalled = responding_.end();
        for (auto it = responding_.begin(); it != responding_.end(); ++it) {
            const auto since = it->response->WaitedForSince();
            if (since && (stalled == responding_.end() || *since < *stalled->response->WaitedForSince())) {
                stalled = it;
            }
        }
        if (stalled == responding_.end()) return;  // every one is still being made
        sockets_.Close(stalled->connection, Ending::Abort);
        responding_.erase(stalled);
    }
}

}  // namespace pelwark
