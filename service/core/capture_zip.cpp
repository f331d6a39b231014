#include "capture_zip.h"

#include <array>
#include <memory>
#include <vector>

#include "capture_directory.h"
#include "http_response.h"
#include "local_time.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

namespace {

constexpr uint32_t kLocalHeaderBytes = 30;
constexpr uint32_t kCentralHeaderBytes = 46;
constexpr uint32_t kEndRecordBytes = 22;
// 0xFFFFFFFF marks a ZIP64 value, so it can be neither a size nor an offset here.
constexpr uint64_t kLargestZip32Value = 0xFFFFFFFEu;

const std::array<uint32_t, 256>& Crc32Table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

bool StopRequested(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_acquire);
}

// The presence and size checks of one file, in their order; false with the message.
bool CheckMemberSize(CaptureEntryKind kind, uint64_t size, const char* name, std::string& error) {
    if (kind == CaptureEntryKind::Missing) {
        error = "no exported capture found -- export first";
        return false;
    }
    if (kind == CaptureEntryKind::SizeUnreadable || size == 0) {
        error = std::string("capture file is empty or unreadable: ") + name;
        return false;
    }
    if (size > kLargestZip32Value) {
        error = std::string("capture file is too large for a zip member: ") + name;
        return false;
    }
    return true;
}

}  // namespace

void PutLe16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void PutLe32(std::string& out, uint32_t value) {
    PutLe16(out, static_cast<uint16_t>(value & 0xFFFF));
    PutLe16(out, static_cast<uint16_t>(value >> 16));
}

uint32_t Crc32Update(uint32_t crc, const void* bytes, size_t count) {
    const auto& table = Crc32Table();
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void DosDateTimeFrom(const std::tm& local, uint16_t& time, uint16_t& date) {
    int year = local.tm_year + 1900;
    int month = local.tm_mon + 1;
    int day = local.tm_mday;
    int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
    if (year < 1980) {
        year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
    time = static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
    date = static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

namespace {

// From "version needed" to "extra field length": the same in local and central headers.
void PutSharedHeaderFields(std::string& out, const ZipMember& member, uint16_t time, uint16_t date) {
    PutLe16(out, 20);  // version needed
    PutLe16(out, 0);   // flags
    PutLe16(out, 0);   // stored
    PutLe16(out, time);
    PutLe16(out, date);
    PutLe32(out, member.crc);
    PutLe32(out, member.size);
    PutLe32(out, member.size);
    PutLe16(out, static_cast<uint16_t>(member.name.size()));
    PutLe16(out, 0);  // extra field
}

}  // namespace

std::string AppendZipLocalHeader(const ZipMember& member, uint16_t time, uint16_t date) {
    std::string out;
    out.reserve(kLocalHeaderBytes + member.name.size());
    PutLe32(out, 0x04034B50u);
    PutSharedHeaderFields(out, member, time, date);
    out += member.name;
    return out;
}

std::string AppendZipCentralHeader(const ZipMember& member, uint16_t time, uint16_t date) {
    std::string out;
    out.reserve(kCentralHeaderBytes + member.name.size());
    PutLe32(out, 0x02014B50u);
    PutLe16(out, 20);  // version made by
    PutSharedHeaderFields(out, member, time, date);
    PutLe16(out, 0);  // comment
    PutLe16(out, 0);  // disk number
    PutLe16(out, 0);  // internal attributes
    PutLe32(out, 0);  // external attributes
    PutLe32(out, member.local_header_offset);
    out += member.name;
    return out;
}

std::string CaptureZipFileNameFrom(const std::tm& local) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    return std::string("pelwark-capture-") + stamp + ".zip";
}

CaptureZipStream::CaptureZipStream(ServiceFiles& files, const std::tm& local_time,
                                   const std::atomic<bool>* stop)
    : files_(files), local_time_(local_time), stop_(stop) {}

ResponseStream::Step CaptureZipStream::Fail(std::string message) {
    error_ = std::move(message);
    phase_ = Phase::Finished;
    members_.clear();  // the files close at once
    return Step::Failed;
}

ResponseStream::Step CaptureZipStream::Next(std::string& out) {
    switch (phase_) {
        case Phase::Open:
            return OpenAll();
        case Phase::Crc:
            return CrcChunk();
        case Phase::Head:
            out += Head();
            headers_sent_ = true;
            current_ = 0;
            phase_ = Phase::LocalHeader;
            return Step::More;
        case Phase::LocalHeader:
            out += AppendZipLocalHeader(members_[current_].member, dos_time_, dos_date_);
            phase_ = Phase::Rewind;
            return Step::More;
        case Phase::Rewind:
            if (!members_[current_].file->Rewind()) {
                return Fail("cannot read " + members_[current_].member.name);
            }
            remaining_ = members_[current_].member.size;
            phase_ = Phase::Data;
            return Step::More;
        case Phase::Data:
            return DataChunk(out);
        case Phase::Tail:
            out += Tail();
            phase_ = Phase::Finished;
            members_.clear();
            return Step::Done;
        case Phase::Finished:
            break;
    }
    return error_.empty() ? Step::Done : Step::Failed;
}

// Opens the four files once and checks them, before anything is sent. Every file passes its
// presence and size checks before a file that cannot be opened is reported, so a missing
// export still reads as missing when another file is locked.
ResponseStream::Step CaptureZipStream::OpenAll() {
    const std::wstring dir = ResolveCaptureDirectory(files_);
    std::string cannot_read;
    for (const char* name : kCaptureFileNames) {
        OpenMember open;
        open.member.name = name;
        open.member.path = JoinWindowsPath(dir, Utf8ToWide(name));
        CaptureEntryKind kind = CaptureEntryKind::RegularFile;
        uint64_t size = 0;
        switch (files_.OpenCaptureFile(open.member.path, open.file)) {
            case CaptureOpenResult::Opened: size = open.file->Size(); break;
            case CaptureOpenResult::Missing: kind = CaptureEntryKind::Missing; break;
            case CaptureOpenResult::SizeUnreadable: kind = CaptureEntryKind::SizeUnreadable; break;
            case CaptureOpenResult::CannotOpen:
                kind = files_.InspectCaptureEntry(open.member.path, size);
                break;
        }
        std::string error;
        if (!CheckMemberSize(kind, size, name, error)) return Fail(std::move(error));
        if (!open.file) {
            if (cannot_read.empty()) cannot_read = std::string("cannot read ") + name;
            continue;
        }
        open.member.size = static_cast<uint32_t>(size);
        members_.push_back(std::move(open));
    }
    if (!cannot_read.empty()) return Fail(std::move(cannot_read));

    // Offsets and the central directory position must fit 32 bits: refuse what needs ZIP64.
    for (const OpenMember& open : members_) {
        local_total_ += kLocalHeaderBytes + open.member.name.size() + open.member.size;
        central_total_ += kCentralHeaderBytes + open.member.name.size();
    }
    if (local_total_ > kLargestZip32Value) {
        return Fail("the capture files are too large together for a zip download");
    }
    buffer_.resize(kCaptureZipChunkBytes);
    current_ = 0;
    crc_ = 0xFFFFFFFFu;
    counted_ = 0;
    phase_ = Phase::Crc;
    return Step::More;
}

// The first pass, one chunk a call: the CRC of each member before its local header can be sent.
ResponseStream::Step CaptureZipStream::CrcChunk() {
    if (StopRequested(stop_)) return Fail("the download was interrupted");
    OpenMember& open = members_[current_];
    // A read error delivers nothing, like the end of the file: the count then tells.
    const long long got = open.file->Read(buffer_.data(), buffer_.size());
    if (got > 0) {
        crc_ = Crc32Update(crc_, buffer_.data(), static_cast<size_t>(got));
        counted_ += static_cast<uint64_t>(got);
        return Step::More;
    }
    if (counted_ != open.member.size) {
        return Fail("capture file changed while it was being read: " + open.member.name);
    }
    open.member.crc = ~crc_;
    crc_ = 0xFFFFFFFFu;
    counted_ = 0;
    if (++current_ < members_.size()) return Step::More;

    uint32_t offset = 0;
    for (OpenMember& member : members_) {
        member.member.local_header_offset = offset;
        offset += kLocalHeaderBytes + static_cast<uint32_t>(member.member.name.size()) +
                  member.member.size;
    }
    DosDateTimeFrom(local_time_, dos_time_, dos_date_);
    // The second pass reads straight into the pieces that go out: one chunk is held at a time.
    std::vector<char>().swap(buffer_);
    phase_ = Phase::Head;
    return Step::More;
}

// The second pass, one chunk a call, read straight into the piece that goes out.
ResponseStream::Step CaptureZipStream::DataChunk(std::string& out) {
    OpenMember& open = members_[current_];
    if (remaining_ > 0) {
        if (StopRequested(stop_)) return Fail("the download was interrupted");
        const size_t want = remaining_ < kCaptureZipChunkBytes ? static_cast<size_t>(remaining_)
                                                               : kCaptureZipChunkBytes;
        const size_t start = out.size();
        out.resize(start + want);
        const long long got = open.file->Read(out.data() + start, want);
        out.resize(start + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got <= 0) return Fail("capture file shrank while it was being sent: " + open.member.name);
        remaining_ -= static_cast<uint64_t>(got);
        if (remaining_ > 0) return Step::More;
    }
    phase_ = ++current_ < members_.size() ? Phase::LocalHeader : Phase::Tail;
    return Step::More;
}

std::string CaptureZipStream::Head() const {
    const uint64_t body_length = local_total_ + central_total_ + kEndRecordBytes;
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: application/zip\r\n"
           "Content-Length: " + std::to_string(body_length) + "\r\n"
           "Content-Disposition: attachment; filename=\"" + CaptureZipFileNameFrom(local_time_) +
           "\"\r\n" + kFixedResponseHeaders + "\r\n";
}

std::string CaptureZipStream::Tail() const {
    std::string tail;
    for (const OpenMember& open : members_) {
        tail += AppendZipCentralHeader(open.member, dos_time_, dos_date_);
    }
    PutLe32(tail, 0x06054B50u);
    PutLe16(tail, 0);  // this disk
    PutLe16(tail, 0);  // central directory disk
    PutLe16(tail, static_cast<uint16_t>(members_.size()));
    PutLe16(tail, static_cast<uint16_t>(members_.size()));
    PutLe32(tail, static_cast<uint32_t>(central_total_));
    PutLe32(tail, static_cast<uint32_t>(local_total_));
    PutLe16(tail, 0);  // comment
    return tail;
}

bool SendCaptureZip(ServiceFiles& files, ByteSink& sink, bool& headers_sent, std::string& error,
                    const std::atomic<bool>* stop) {
    std::tm local{};
    LocalTimeNow(local);
    return SendCaptureZipAt(files, sink, local, headers_sent, error, stop);
}

bool SendCaptureZipAt(ServiceFiles& files, ByteSink& sink, const std::tm& local_time,
                      bool& headers_sent, std::string& error, const std::atomic<bool>* stop) {
    CaptureZipStream zip(files, local_time, stop);
    std::string piece;
    for (;;) {
        piece.clear();
        const bool head_was_out = zip.headers_sent();
        const ResponseStream::Step step = zip.Next(piece);
        headers_sent = zip.headers_sent();
        if (!SendAll(sink, piece)) {
            error = head_was_out ? "the download was interrupted"
                                 : "the connection closed before the download started";
            return false;
        }
        if (step == ResponseStream::Step::Done) return true;
        if (step == ResponseStream::Step::Failed) {
            error = zip.error();
            return false;
        }
    }
}

}  // namespace pelwark
