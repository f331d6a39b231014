// The capture download: the four capture files streamed as one zip archive with stored
// (uncompressed) members, an exact Content-Length and one DOS time stamp for every header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "service_files.h"

namespace pelwark {

// The most one step of the download reads of a file.
constexpr size_t kCaptureZipChunkBytes = 65536;

struct ZipMember {
    std::string name;   // capture file name (ASCII), member name and message text
    std::wstring path;  // capture directory joined with the name
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t local_header_offset = 0;
};

void PutLe16(std::string& out, uint16_t value);
void PutLe32(std::string& out, uint32_t value);

// Table step only: start from 0xFFFFFFFF and invert the result.
uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count);

// DOS time (hour*2048 + minute*32 + second/2) and date ((year-1980)*512 + month*32 + day).
// Years outside what the format holds are clamped to its range.
void DosDateTimeFrom(const std::tm& local, uint16_t& time, uint16_t& date);

std::string AppendZipLocalHeader(const ZipMember& member, uint16_t time, uint16_t date);
std::string AppendZipCentralHeader(const ZipMember& member, uint16_t time, uint16_t date);

// "pelwark-capture-YYYYmmdd-HHMMSS.zip" in local time.
std::string CaptureZipFileNameFrom(const std::tm& local);

// The download as a response stream: its own head (no Content-Security-Policy), then the
// archive, each call one bounded step: a chunk of a file read for its CRC or sent, or a header.
// A failure before the head went out can still be answered with an error status (the request
// handler's download stream does that); stop, when given, is checked before each chunk so a
// stop request ends a long download.
class CaptureZipStream final : public ResponseStream {
public:
    CaptureZipStream(ServiceFiles& files, const std::tm& local_time,
                     const std::atomic<bool>* stop = nullptr);

    Step Next(std::string& out) override;

    // True once the response head has been handed out.
    bool headers_sent() const { return headers_sent_; }
    // Why the stream failed.
    const std::string& error() const { return error_; }

private:
    enum class Phase { Open, Crc, Head, LocalHeader, Rewind, Data, Tail, Finished };
    // A member and its file, opened once for both passes.
    struct OpenMember {
        ZipMember member;
        std::unique_ptr<CaptureFileReader> file;
    };

    Step Fail(std::string message);
    Step OpenAll();
    Step CrcChunk();
    Step DataChunk(std::string& out);
    std::string Head() const;
    std::string Tail() const;

    ServiceFiles& files_;
    std::tm local_time_;
    const std::atomic<bool>* stop_;
    Phase phase_ = Phase::Open;
    std::vector<OpenMember> members_;
    size_t current_ = 0;         // member being read
    uint32_t crc_ = 0;           // running CRC of the current member
    uint64_t counted_ = 0;       // bytes of the current member read for its CRC
    uint64_t remaining_ = 0;     // bytes of the current member still to send
    uint64_t local_total_ = 0;   // local headers and file data
    uint64_t central_total_ = 0; // central directory headers
    uint16_t dos_time_ = 0;
    uint16_t dos_date_ = 0;
    std::vector<char> buffer_;
    bool headers_sent_ = false;
    std::string error_;
};

// Streams the archive with its own response head, all at once into sink (for the tests and the
// sample tool; the service sends the stream as its reader takes it). On false, error holds the
// reason and headers_sent whether the head went out. stop, when given, is checked between
// chunks so a stop request ends a long download.
bool SendCaptureZip(ServiceFiles& files, ByteSink& sink, bool& headers_sent, std::string& error,
                    const std::atomic<bool>* stop = nullptr);
// The same with the clock fixed by the caller.
bool SendCaptureZipAt(ServiceFiles& files, ByteSink& sink, const std::tm& local_time,
                      bool& headers_sent, std::string& error, const std::atomic<bool>* stop);

}  // namespace pelwark
