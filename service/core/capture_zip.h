// The capture download: the four capture files streamed as one zip archive with stored
// (uncompressed) members, an exact Content-Length and one DOS time stamp for every header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "byte_stream.h"
#include "service_files.h"

namespace pelwark {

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
void DosDateTime(uint16_t& time, uint16_t& date);

std::string AppendZipLocalHeader(const ZipMember& member, uint16_t time, uint16_t date);
std::string AppendZipCentralHeader(const ZipMember& member, uint16_t time, uint16_t date);

// "pelwark-capture-YYYYmmdd-HHMMSS.zip" in local time.
std::string CaptureZipFileNameFrom(const std::tm& local);
std::string CaptureZipFileName();

// Streams the archive with its own response head (no Content-Security-Policy). On false, error
// holds the reason and headers_sent tells whether the route may still answer with an error
// status: before the head, an error beginning "no exported capture found" is a 404, any other
// a 500. stop, when given, is checked between chunks so a stop request ends a long download.
bool SendCaptureZip(ServiceFiles& files, ByteSink& sink, bool& headers_sent, std::string& error,
                    const std::atomic<bool>* stop = nullptr);
// The same with the clock fixed by the caller.
bool SendCaptureZipAt(ServiceFiles& files, ByteSink& sink, const std::tm& local_time,
                      bool& headers_sent, std::string& error, const std::atomic<bool>* stop);

}  // namespace pelwark
