// One connection once its request has arrived: the response its handler writes, kept until the
// reader takes it, and what the handler works with while it runs. The connection loop writes the
// response out as the socket accepts bytes, so no reader ever makes the service wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_stream.h"
#include "send_progress.h"

namespace pelwark {

// How many streamed responses (capture downloads) may be made at once. Each one holds files
// open and reads them on the service's one thread, so past a few they would only slow every
// other client down and keep the effect from replacing its capture files.
class StreamSlots {
public:
    explicit StreamSlots(size_t capacity) : capacity_(capacity) {}
    // False when every slot is in use.
    bool Take() {
        if (in_use_ >= capacity_) return false;
        ++in_use_;
        return true;
    }
    void Give() { --in_use_; }
    size_t in_use() const { return in_use_; }

private:
    size_t capacity_;
    size_t in_use_ = 0;
};

// The response of one request, from the moment its handler writes it until the reader has taken
// all of it. It holds nothing of the request.
class OutgoingResponse {
public:
    using Clock = std::chrono::steady_clock;

    // How far writing got.
    enum class Progress {
        Finished,          // everything is out: the connection ends gracefully
        WaitingForReader,  // the socket takes no more now: write again once it is writable
        MoreToMake,        // this call's share of work is used up: write again without waiting
        Failed,            // the send failed or the stream did: the response is cut short
    };

    // Sends bytes without waiting: > 0 the count taken, 0 when the socket takes nothing now,
    // negative on failure.
    using SendNow = std::function<long(const char* data, size_t count)>;

    // slots, when given, bounds the streams taken by all the responses that share it.
    explicit OutgoingResponse(const SendLimits& limits = SendLimits{}, StreamSlots* slots = nullptr);
    ~OutgoingResponse();
    OutgoingResponse(const OutgoingResponse&) = delete;
    OutgoingResponse& operator=(const OutgoingResponse&) = delete;

    // Bytes kept whole for the loop to send.
    void Keep(const char* data, size_t count) { pending_.append(data, count); }
    // Kept for the loop to make piece by piece as the reader takes them; false, and nothing
    // kept, when every stream slot is in use.
    bool KeepStream(std::unique_ptr<ResponseStream> stream);

    // Sends what is kept, making further pieces of a stream as the socket takes the earlier ones,
    // until the socket takes no more or this call's share of stream steps is used up.
    Progress Write(const SendNow& send, Clock::time_point now);

    // False once the reader has taken less than the floor rate over a window of waiting for it.
    bool KeepsUp(Clock::time_point now) { return progress_.KeepsUp(now); }
    // How long from now until KeepsUp has to judge again; nothing while the reader is not
    // waited for.
    std::optional<std::chrono::milliseconds> NextJudgement(Clock::time_point now) const {
        return progress_.NextJudgement(now);
    }
    // Since when the reader has been waited for without taking a byte; nothing while it is not.
    std::optional<Clock::time_point> WaitedForSince() const { return progress_.WaitedForSince(); }
    // True once a stream was kept: the response is made piece by piece, not kept whole.
    bool Streamed() const { return streamed_; }

    // Stream steps one Write may take (each reads at most one chunk of a file).
    static constexpr int kStreamStepsPerWrite = 16;

private:
    void EndStream();

    std::string pending_;  // made, not yet taken by the socket
    size_t pending_sent_ = 0;
    std::unique_ptr<ResponseStream> stream_;
    bool streamed_ = false;
    StreamSlots* slots_;
    SendProgress progress_;
};

// What the handler of one request is given: the request's bytes to read, and its response to
// write into. It lives only while the handler runs, and the request's bytes live at least as
// long, so they can never be read after they were let go.
class HandlerConnection final : public HttpConnection {
public:
    HandlerConnection(std::string_view request_bytes, OutgoingResponse& response)
        : request_(request_bytes), response_(response) {}

    // The received bytes, then a failure: nothing more is read from the socket.
    int Receive(char* buffer, int capacity) override;
    // Kept whole for the loop to send: always takes everything.
    int Send(const char* data, int count) override;
    bool SendStream(std::unique_ptr<ResponseStream> stream) override {
        return response_.KeepStream(std::move(stream));
    }

private:
    std::string_view request_;
    size_t received_ = 0;
    OutgoingResponse& response_;
};

}  // namespace pelwark
