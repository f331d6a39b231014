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

constexpr size_t kChunkBytes = 65536;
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

struct OpenMember {
    ZipMember member;
    std::unique_ptr<CaptureFileReader> file;
};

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

// Opens the four files once and checks them; false with the message before anything is sent.
// Every file passes its presence and size checks before a file that cannot be opened is
// reported, so a missing export still reads as missing when another file is locked.
bool OpenMembers(ServiceFiles& files, std::vector<OpenMember>& members, std::string& error) {
    const std::wstring dir = ResolveCaptureDirectory(files);
    std::string cannot_read;
    for (const char* name : kCaptureFileNames) {
        OpenMember open;
        open.member.name = name;
        open.member.path = JoinWindowsPath(dir, Utf8ToWide(name));
        CaptureEntryKind kind = CaptureEntryKind::RegularFile;
        uint64_t size = 0;
        switch (files.OpenCaptureFile(open.member.path, open.file)) {
            case CaptureOpenResult::Opened: size = open.file->Size(); break;
            case CaptureOpenResult::Missing: kind = CaptureEntryKind::Missing; break;
            case CaptureOpenResult::SizeUnreadable: kind = CaptureEntryKind::SizeUnreadable; break;
            case CaptureOpenResult::CannotOpen:
                kind = files.InspectCaptureEntry(open.member.path, size);
                break;
        }
        if (!CheckMemberSize(kind, size, name, error)) return false;
        if (!open.file) {
            if (cannot_read.empty()) cannot_read = std::string("cannot read ") + name;
            continue;
        }
        open.member.size = static_cast<uint32_t>(size);
        members.push_back(std::move(open));
    }
    if (!cannot_read.empty()) {
        error = cannot_read;
        return false;
    }
    return true;
}

bool ComputeCrcs(std::vector<OpenMember>& members, std::vector<char>& buffer,
                 const std::atomic<bool>* stop, std::string& error) {
    for (OpenMember& open : members) {
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t count = 0;
        for (;;) {
            if (StopRequested(stop)) {
                error = "the download was interrupted";
                return false;
            }
            // A read error delivers nothing, like the end of the file: the count then tells.
            const long long got = open.file->Read(buffer.data(), buffer.size());
            if (got <= 0) break;
            crc = Crc32Update(crc, buffer.data(), static_cast<size_t>(got));
            count += static_cast<uint64_t>(got);
        }
        if (count != open.member.size) {
            error = "capture file changed while it was being read: " + open.member.name;
            return false;
        }
        open.member.crc = ~crc;
    }
    return true;
}

bool SendMemberData(OpenMember& open, ByteSink& sink, std::vector<char>& buffer,
                    const std::atomic<bool>* stop, std::string& error) {
    if (!open.file->Rewind()) {
        error = "cannot read " + open.member.name;
        return false;
    }
    uint64_t remaining = open.member.size;
    while (remaining > 0) {
        if (StopRequested(stop)) {
            error = "the download was interrupted";
            return false;
        }
        const size_t want = remaining < buffer.size() ? static_cast<size_t>(remaining) : buffer.size();
        const long long got = open.file->Read(buffer.data(), want);
        if (got <= 0) {
            error = "capture file shrank while it was being sent: " + open.member.name;
            return false;
        }
        if (!SendAll(sink, std::string_view(buffer.data(), static_cast<size_t>(got)))) {
            error = "the download was interrupted";
            return false;
        }
        remaining -= static_cast<uint64_t>(got);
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

void DosDateTime(uint16_t& time, uint16_t& date) {
    std::tm local{};
    LocalTimeNow(local);
    DosDateTimeFrom(local, time, date);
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

std::string CaptureZipFileName() {
    std::tm local{};
    LocalTimeNow(local);
    return CaptureZipFileNameFrom(local);
}

bool SendCaptureZip(ServiceFiles& files, ByteSink& sink, bool& headers_sent, std::string& error,
                    const std::atomic<bool>* stop) {
    std::tm local{};
    LocalTimeNow(local);
    return SendCaptureZipAt(files, sink, local, headers_sent, error, stop);
}

bool SendCaptureZipAt(ServiceFiles& files, ByteSink& sink, const std::tm& local_time,
                      bool& headers_sent, std::string& error, const std::atomic<bool>* stop) {
    headers_sent = false;
    std::vector<OpenMember> members;
    if (!OpenMembers(files, members, error)) return false;

    // Offsets and the central directory position must fit 32 bits: refuse what needs ZIP64.
    uint64_t local_total = 0;
    uint64_t central_total = 0;
    for (const OpenMember& open : members) {
        local_total += kLocalHeaderBytes + open.member.name.size() + open.member.size;
        central_total += kCentralHeaderBytes + open.member.name.size();
    }
    if (local_total > kLargestZip32Value) {
        error = "the capture files are too large together for a zip download";
        return false;
    }

    std::vector<char> buffer(kChunkBytes);
    if (!ComputeCrcs(members, buffer, stop, error)) return false;

    uint32_t offset = 0;
    for (OpenMember& open : members) {
        open.member.local_header_offset = offset;
        offset += kLocalHeaderBytes + static_cast<uint32_t>(open.member.name.size()) +
                  open.member.size;
    }
    const uint64_t body_length = local_total + central_total + kEndRecordBytes;

    uint16_t dos_time = 0, dos_date = 0;
    DosDateTimeFrom(local_time, dos_time, dos_date);

    std::string head =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: application/zip\r\n"
        "Content-Length: " + std::to_string(body_length) + "\r\n"
        "Content-Disposition: attachment; filename=\"" + CaptureZipFileNameFrom(local_time) +
        "\"\r\n" + kFixedResponseHeaders + "\r\n";
    headers_sent = true;
    if (!SendAll(sink, head)) {
        error = "the connection closed before the download started";
        return false;
    }

    for (OpenMember& open : members) {
        if (!SendAll(sink, AppendZipLocalHeader(open.member, dos_time, dos_date))) {
            error = "the download was interrupted";
            return false;
        }
        if (!SendMemberData(open, sink, buffer, stop, error)) return false;
    }

    std::string tail;
    for (const OpenMember& open : members) tail += AppendZipCentralHeader(open.member, dos_time, dos_date);
    PutLe32(tail, 0x06054B50u);
    PutLe16(tail, 0);  // this disk
    PutLe16(tail, 0);  // central directory disk
    PutLe16(tail, static_cast<uint16_t>(members.size()));
    PutLe16(tail, static_cast<uint16_t>(members.size()));
    PutLe32(tail, static_cast<uint32_t>(central_total));
    PutLe32(tail, static_cast<uint32_t>(local_total));
    PutLe16(tail, 0);  // comment
    if (!SendAll(sink, tail)) {
        error = "the download was interrupted";
        return false;
    }
    return true;
}

}  // namespace pelwark
