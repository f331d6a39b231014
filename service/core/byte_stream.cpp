#include "byte_stream.h"

#include "http_response.h"

namespace pelwark {

void HttpConnection::SendStream(std::unique_ptr<ResponseStream> stream) {
    SendWholeStream(*stream, *this);
}

bool SendWholeStream(ResponseStream& stream, ByteSink& sink) {
    std::string piece;
    for (;;) {
        piece.clear();
        const ResponseStream::Step step = stream.Next(piece);
        if (!SendAll(sink, piece)) return false;
        if (step != ResponseStream::Step::More) return step == ResponseStream::Step::Done;
    }
}

}  // namespace pelwark
