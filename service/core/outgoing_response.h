// One connection once its request has arrived: the request's bytes as the handler's byte source,
// and the response the handler writes, kept until the reader takes it. The connection loop
// writes it out as the socket accepts bytes, so no reader ever makes the service wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "send_progress.h"

namespace pelwark {

class OutgoingResponse final : public HttpConnection {
public:
    // How far writing got.
    enum class Progress {
        Finished,          // everything is out: shut the connection down and close it
        WaitingForReader,  // the socket takes no more now: write again once it is writable
        MoreToMake,        // this call's share of work is used up: write again without waiting
        Failed,            // the send failed or the stream did: close the connection
    };

    // Sends bytes without waiting: > 0 the count taken, 0 when the socket takes nothing now,
    // negative on failure.
    using SendNow = std::function<long(const char* data, size_t count)>;

    explicit OutgoingResponse(std::string request_bytes, const SendLimits& limits = SendLimits{});

    // The received bytes, then a failure: nothing more is read from the socket.
    int Receive(char* buffer, int capacity) override;
    // Kept whole for the loop to send: always takes everything.
    int Send(const char* data, int count) override;
    // Kept for the loop to make piece by piece as the reader takes them.
    void SendStream(std::unique_ptr<ResponseStream> stream) override;

    // Sends what is kept, making further pieces of a stream as the socket takes the earlier ones,
    // until the socket takes no more or this call's share of stream steps is used up.
    Progress Write(const SendNow& send);

    // Records time spent waiting for the socket to become writable; false once the reader has
    // taken less than the floor rate over a window of such waiting.
    bool Waited(std::chrono::steady_clock::duration waited) { return progress_.Waited(waited); }
    // The longest the next wait may last before Waited has to judge again.
    std::chrono::milliseconds NextWait() const { return progress_.NextWait(); }

    // Stream steps one Write may take (each reads at most one chunk of a file).
    static constexpr int kStreamStepsPerWrite = 16;

private:
    std::string request_bytes_;
    size_t received_ = 0;
    std::string pending_;  // made, not yet taken by the socket
    size_t pending_sent_ = 0;
    std::unique_ptr<ResponseStream> stream_;
    SendProgress progress_;
};

}  // namespace pelwark
