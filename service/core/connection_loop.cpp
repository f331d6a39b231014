#include "connection_loop.h"

#include <algorithm>
#include <utility>

#include "http_request.h"

namespace pelwark {

using std::chrono::milliseconds;

ConnectionLoop::ConnectionLoop(LoopSockets& sockets, Handler handler,
                               const ConnectionLoopLimits& limits,
                               std::function<Clock::time_point()> now)
    : sockets_(sockets), handler_(std::move(handler)), limits_(limits), now_(std::move(now)),
      intake_(limits.intake) {}

ConnectionLoop::~ConnectionLoop() {
    for (const uint64_t connection : intake_.Connections()) sockets_.Close(connection, false);
    for (const Responding& responding : responding_) sockets_.Close(responding.connection, false);
}

void ConnectionLoop::RunPass() {
    const Clock::time_point before = now_();
    const bool listen = intake_.HasRoomForSenders(before) &&
                        responding_.size() < limits_.responses_in_progress;
    std::vector<LoopSockets::Watch> watched;
    for (const uint64_t connection : intake_.Connections()) watched.push_back({connection, false});
    const size_t reading = watched.size();
    for (const Responding& responding : responding_) {
        if (responding.progress == OutgoingResponse::Progress::WaitingForReader) {
            watched.push_back({responding.connection, true});
        }
    }
    const bool listener_ready = sockets_.Wait(listen, watched, NextWaitLimit(before));
    const Clock::time_point now = now_();

    // Everything that arrived up to now is read before any deadline is judged against now, so
    // time the loop spent elsewhere (a long handler) never counts as a client's silence.
    for (size_t i = 0; i < reading; ++i) {
        if (watched[i].ready) ReadAvailable(watched[i].connection, now);
    }

    size_t next_watch = reading;
    for (auto it = responding_.begin(); it != responding_.end();) {
        bool keep = true;
        if (it->progress == OutgoingResponse::Progress::WaitingForReader) {
            const bool writable = watched[next_watch++].ready;
            if (!it->response->Waited(now - before)) {
                sockets_.Close(it->connection, false);  // a reader far below the floor
                keep = false;
            } else if (writable) {
                keep = WriteAvailable(*it);
            }
        } else {
            keep = WriteAvailable(*it);
        }
        it = keep ? it + 1 : responding_.erase(it);
    }

    if (listen && listener_ready) AcceptWaiting(now);
    for (const uint64_t dropped : intake_.DropOverCapacity(now)) sockets_.Close(dropped, false);
    std::vector<uint64_t> silent;
    std::vector<ArrivedRequest> arrived = intake_.TakeReady(now, silent);
    for (const uint64_t connection : silent) sockets_.Close(connection, false);
    Answer(std::move(arrived));
}

milliseconds ConnectionLoop::NextWaitLimit(Clock::time_point now) const {
    milliseconds wait = limits_.longest_wait;
    if (const auto deadline = intake_.NextDeadline()) {
        const auto left = std::chrono::ceil<milliseconds>(*deadline - now);
        wait = std::clamp(left, milliseconds(0), wait);
    }
    for (const Responding& responding : responding_) {
        if (responding.progress == OutgoingResponse::Progress::MoreToMake) return milliseconds(0);
        if (responding.progress == OutgoingResponse::Progress::WaitingForReader) {
            wait = std::min(wait, responding.response->NextWait());
        }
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
        // Whole, or past the request cap: the rest is not read.
        if (!intake_.Receive(connection, chunk, static_cast<size_t>(received), now)) return;
    }
}

bool ConnectionLoop::WriteAvailable(Responding& responding) {
    const uint64_t connection = responding.connection;
    responding.progress = responding.response->Write([&](const char* data, size_t count) {
        return sockets_.Send(connection, data, count);
    });
    switch (responding.progress) {
        case OutgoingResponse::Progress::Finished:
            sockets_.Close(connection, true);
            return false;
        case OutgoingResponse::Progress::Failed:
            sockets_.Close(connection, false);
            return false;
        case OutgoingResponse::Progress::WaitingForReader:
        case OutgoingResponse::Progress::MoreToMake:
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

void ConnectionLoop::Answer(std::vector<ArrivedRequest> arrived) {
    for (ArrivedRequest& request : arrived) {
        Responding responding;
        responding.connection = request.connection;
        responding.response =
            std::make_unique<OutgoingResponse>(std::move(request.bytes), limits_.send);
        handler_(*responding.response);
        // Most answers go out whole at once; the rest are written in later passes.
        if (WriteAvailable(responding)) responding_.push_back(std::move(responding));
    }
}

}  // namespace pelwark
