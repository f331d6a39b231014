/*
 * Holds one response until the socket takes it. Write drains pending_ first, then asks a kept
 * stream for its next piece, reporting each send or refusal to SendProgress for the reader-speed
 * judgement. A stream holds a StreamSlots slot, and EndStream gives it back on every ending,
 * destruction included. HandlerConnection replays the request bytes to the handler and appends
 * what it sends to this response.
 */
#include "outgoing_response.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace pelwark {

OutgoingResponse::OutgoingResponse(const SendLimits& limits, StreamSlots* slots)
    : slots_(slots), progress_(limits) {}

OutgoingResponse::~OutgoingResponse() { EndStream(); }

bool OutgoingResponse::KeepStream(std::unique_ptr<ResponseStream> stream) {
    // A second stream is refused, and so is one with no free slot; in either case stream_ and the
    // slot count are left as they were.
    if (stream_ || (slots_ != nullptr && !slots_->Take())) return false;
    stream_ = std::move(stream);
    streamed_ = true;
    return true;
}

void OutgoingResponse::EndStream() {
    if (!stream_) return;
    stream_.reset();
    if (slots_ != nullptr) slots_->Give();
}

OutgoingResponse::Progress OutgoingResponse::Write(const SendNow& send, Clock::time_point now) {
    int steps = 0;
    for (;;) {
        while (pending_sent_ < pending_.size()) {
            const long sent = send(pending_.data() + pending_sent_, pending_.size() - pending_sent_);
            if (sent < 0) {
                EndStream();
                return Progress::Failed;
            }
            if (sent == 0) {
                progress_.Refused(now);
                return Progress::WaitingForReader;
            }
            pending_sent_ += static_cast<size_t>(sent);
            progress_.Sent(static_cast<size_t>(sent), now);
        }
        // Clearing pending_ only once it has all gone out keeps a stream's next piece behind the
        // bytes before it.
        pending_.clear();
        pending_sent_ = 0;
        if (!stream_) return Progress::Finished;
        // After 16 stream steps Write returns MoreToMake, so one large download cannot hold the
        // single service thread.
        if (steps == kStreamStepsPerWrite) return Progress::MoreToMake;
        ++steps;
        ResponseStream::Step step = ResponseStream::Step::Failed;
        try {
            step = stream_->Next(pending_);
        } catch (const std::exception&) {
            // Out of memory ends this response only.
        }
        if (step == ResponseStream::Step::Failed) {
            EndStream();
            return Progress::Failed;
        }
        if (step == ResponseStream::Step::Done) EndStream();  // what it appended still goes
    }
}

int HandlerConnection::Receive(char* buffer, int capacity) {
    // Once every request byte has been handed out, further reads fail; a capacity of 0 or less
    // fails too.
    if (capacity <= 0 || received_ == request_.size()) return -1;
    const size_t count = std::min(request_.size() - received_, static_cast<size_t>(capacity));
    std::memcpy(buffer, request_.data() + received_, count);
    received_ += count;
    return static_cast<int>(count);
}

int HandlerConnection::Send(const char* data, int count) {
    if (count <= 0) return -1;
    response_.Keep(data, static_cast<size_t>(count));
    return count;
}

}  // namespace pelwark
