// Byte sources and sinks that stand in for a connection.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_stream.h"

namespace pelwark::testing {

// Delivers the given chunks one receive at a time (split further at the receive capacity), then
// end_result: 0 for a closed peer, negative for an error or an expired time limit.
class ScriptedSource : public ByteSource {
public:
    explicit ScriptedSource(std::vector<std::string> chunks, int end_result = 0)
        : chunks_(std::move(chunks)), end_result_(end_result) {}

    int Receive(char* buffer, int capacity) override {
        ++receive_calls;
        max_capacity_seen = std::max(max_capacity_seen, capacity);
        while (next_ < chunks_.size() && offset_ == chunks_[next_].size()) {
            ++next_;
            offset_ = 0;
        }
        if (next_ == chunks_.size()) return end_result_;
        const std::string& chunk = chunks_[next_];
        const size_t count = std::min(chunk.size() - offset_, static_cast<size_t>(capacity));
        std::memcpy(buffer, chunk.data() + offset_, count);
        offset_ += count;
        return static_cast<int>(count);
    }

    int receive_calls = 0;
    int max_capacity_seen = 0;

private:
    std::vector<std::string> chunks_;
    int end_result_;
    size_t next_ = 0;
    size_t offset_ = 0;
};

// Collects what is sent. accept_per_call limits each send (partial sends); fail_after makes
// sends fail once that many bytes went out.
class CollectingSink : public ByteSink {
public:
    int Send(const char* data, int count) override {
        ++send_calls;
        if (bytes.size() >= fail_after) return -1;
        size_t take = std::min(static_cast<size_t>(count), accept_per_call);
        take = std::min(take, fail_after - bytes.size());
        bytes.append(data, take);
        return static_cast<int>(take);
    }

    std::string bytes;
    size_t accept_per_call = static_cast<size_t>(-1);
    size_t fail_after = static_cast<size_t>(-1);
    int send_calls = 0;
};

}  // namespace pelwark::testing
