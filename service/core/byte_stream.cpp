#include "byte_stream.h"

#include "http_response.h"

namespace pelwark {

bool HttpConnection::SendStream(std::unique_ptr<ResponseStream> stream) {
    std::string piece;
    for (;;) {
        piece.clear();
        const ResponseStream::Step step = stream->Next(piece);
        if (!SendAll(*this, piece) || step != ResponseStream::Step::More) return true;
    }
}

}  // namespace pelwark
