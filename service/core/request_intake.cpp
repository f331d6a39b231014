#include "request_intake.h"

#include <algorithm>
#include <utility>

namespace pelwark {

RequestIntake::Clock::time_point RequestIntake::Pending::Deadline(
    const RequestIntakeLimits& limits) const {
    return std::min(last_bytes + limits.receive_idle, accepted + limits.receive_total);
}

bool RequestIntake::Pending::StillSending() const {
    return !ended && assembler.state() == HttpRequestAssembler::State::Incomplete;
}

RequestIntake::RequestIntake(const RequestIntakeLimits& limits) : limits_(limits) {}

RequestIntake::Pending* RequestIntake::Find(uint64_t connection) {
    for (Pending& pending : pending_) {
        if (pending.connection == connection) return &pending;
    }
    return nullptr;
}

void RequestIntake::Add(uint64_t connection, Clock::time_point now) {
    Pending added;
    added.connection = connection;
    added.accepted = now;
    added.last_bytes = now;
    pending_.push_back(std::move(added));
}

std::vector<uint64_t> RequestIntake::DropOverCapacity() {
    std::vector<uint64_t> dropped;
    for (;;) {
        auto idlest = pending_.end();
        size_t sending = 0;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (!it->StillSending()) continue;
            ++sending;
            // Strictly earlier only: among equals the first accepted, which comes first.
            if (idlest == pending_.end() || it->last_bytes < idlest->last_bytes) idlest = it;
        }
        if (sending <= limits_.capacity) return dropped;
        dropped.push_back(idlest->connection);
        pending_.erase(idlest);
    }
}

bool RequestIntake::Receive(uint64_t connection, const char* data, size_t count,
                            Clock::time_point now) {
    Pending* pending = Find(connection);
    if (pending == nullptr || !pending->StillSending()) return false;
    pending->last_bytes = now;
    return pending->assembler.Append(data, count) == HttpRequestAssembler::State::Incomplete;
}

void RequestIntake::End(uint64_t connection) {
    if (Pending* pending = Find(connection)) pending->ended = true;
}

std::vector<ArrivedRequest> RequestIntake::TakeReady(Clock::time_point now) {
    std::vector<ArrivedRequest> ready;
    const auto is_ready = [&](const Pending& pending) {
        return !pending.StillSending() || now >= pending.Deadline(limits_);
    };
    for (Pending& pending : pending_) {
        if (is_ready(pending)) ready.push_back({pending.connection, pending.assembler.bytes()});
    }
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), is_ready), pending_.end());
    return ready;
}

std::optional<RequestIntake::Clock::time_point> RequestIntake::NextDeadline() const {
    std::optional<Clock::time_point> earliest;
    for (const Pending& pending : pending_) {
        if (!pending.StillSending()) continue;
        const auto deadline = pending.Deadline(limits_);
        if (!earliest || deadline < *earliest) earliest = deadline;
    }
    return earliest;
}

std::vector<uint64_t> RequestIntake::Connections() const {
    std::vector<uint64_t> connections;
    connections.reserve(pending_.size());
    for (const Pending& pending : pending_) connections.push_back(pending.connection);
    return connections;
}

}  // namespace pelwark
