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

bool RequestIntake::Pending::Ready(Clock::time_point now, const RequestIntakeLimits& limits) const {
    return !StillSending() || now >= Deadline(limits);
}

RequestIntake::RequestIntake(const RequestIntakeLimits& limits) : limits_(limits) {}

std::vector<RequestIntake::Pending>::iterator RequestIntake::Find(uint64_t connection) {
    return std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& p) { return p.connection == connection; });
}

void RequestIntake::Add(uint64_t connection, Clock::time_point now) {
    Pending added;
    added.connection = connection;
    added.accepted = now;
    added.last_bytes = now;
    pending_.push_back(std::move(added));
}

std::vector<uint64_t> RequestIntake::DropOverCapacity(Clock::time_point now) {
    const auto counted = [&](const Pending& p) { return !p.SentBytes() && !p.Ready(now, limits_); };
    std::vector<uint64_t> dropped;
    size_t silent = static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(), counted));
    // pending_ is in acceptance order, so the first counted ones are the longest silent.
    for (auto it = pending_.begin(); silent > limits_.silent_capacity && it != pending_.end();) {
        if (!counted(*it)) {
            ++it;
            continue;
        }
        dropped.push_back(it->connection);
        it = pending_.erase(it);
        --silent;
    }
    return dropped;
}

bool RequestIntake::Receive(uint64_t connection, const char* data, size_t count,
                            Clock::time_point now) {
    const auto pending = Find(connection);
    if (pending == pending_.end() || !pending->StillSending()) return false;
    if (!pending->SentBytes()) pending->first_bytes = now;
    pending->last_bytes = now;
    if (pending->assembler.Append(data, count) != HttpRequestAssembler::State::Incomplete) {
        return false;
    }
    EndLongestSendersOverBounds();
    return pending->StillSending();  // it may have been the longest itself
}

size_t RequestIntake::SendingBytes() const {
    size_t bytes = 0;
    for (const Pending& pending : pending_) {
        if (pending.PartWay()) bytes += pending.assembler.bytes().size();
    }
    return bytes;
}

// A slow sender holds its place only while it does not stand in the way: whoever started
// sending before the others and is still not done gives way first.
void RequestIntake::EndLongestSendersOverBounds() {
    size_t senders = static_cast<size_t>(std::count_if(
        pending_.begin(), pending_.end(), [](const Pending& p) { return p.PartWay(); }));
    size_t bytes = SendingBytes();
    while (senders > limits_.sending_capacity || bytes > limits_.sending_bytes) {
        Pending* longest = nullptr;
        for (Pending& pending : pending_) {
            if (pending.PartWay() && (longest == nullptr || pending.first_bytes < longest->first_bytes)) {
                longest = &pending;
            }
        }
        if (longest == nullptr) return;
        longest->ended = true;
        --senders;
        bytes -= longest->assembler.bytes().size();
    }
}

void RequestIntake::End(uint64_t connection) {
    const auto pending = Find(connection);
    if (pending != pending_.end()) pending->ended = true;
}

std::optional<ArrivedRequest> RequestIntake::TakeFinished(uint64_t connection) {
    const auto found = Find(connection);
    if (found == pending_.end() || found->StillSending() || !found->SentBytes()) return std::nullopt;
    ArrivedRequest arrived{connection, found->assembler.bytes()};
    pending_.erase(found);
    return arrived;
}

std::vector<ArrivedRequest> RequestIntake::TakeReady(Clock::time_point now,
                                                     std::vector<uint64_t>& closed_silent) {
    std::vector<ArrivedRequest> ready;
    const auto is_ready = [&](const Pending& pending) { return pending.Ready(now, limits_); };
    for (Pending& pending : pending_) {
        if (!is_ready(pending)) continue;
        if (pending.SentBytes()) {
            ready.push_back({pending.connection, pending.assembler.bytes()});
        } else {
            closed_silent.push_back(pending.connection);
        }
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
