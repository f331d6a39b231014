#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "capture_directory.h"
#include "capture_export.h"
#include "capture_zip.h"
#include "capture_zip_sample.h"
#include "fake_service_files.h"
#include "fake_streams.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {
namespace {

using testing::CollectingSink;
using testing::FakeEntry;
using testing::FakeServiceFiles;

const std::wstring kDir = L"D:\\caps";

std::wstring CapturePath(int index) {
    return JoinWindowsPath(kDir, Utf8ToWide(kCaptureFileNames[static_cast<size_t>(index)]));
}

uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}
uint32_t Le32(const std::string& s, size_t at) { return Le16(s, at) | (uint32_t{Le16(s, at + 2)} << 16); }

uint32_t Crc(const std::string& bytes) { return ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

std::tm StampTime() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// The head of the download of an archive of length bytes made at StampTime.
std::string DownloadHead(size_t length) {
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: application/zip\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n"
           "Content-Disposition: attachment; filename=\"pelwark-capture-20261213-140509.zip\"\r\n"
           "Connection: close\r\n"
           "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n\r\n";
}

// Little-endian field of the given width.
std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The download as the zip format describes it, written here from the four files without the
// service's zip code: a CRC a bit at a time, every header field by field.
std::string IndependentDownload(const std::string contents[4], uint16_t time, uint16_t date) {
    std::string local, central;
    for (int i = 0; i < 4; ++i) {
        const std::string name = kCaptureFileNames[static_cast<size_t>(i)];
        const std::string& data = contents[i];
        uint32_t crc = 0xFFFFFFFFu;
        for (const char byte : data) {
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        const auto size = static_cast<uint32_t>(data.size());
        const std::string fields = Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(time, 2) + Le(date, 2) +
                                   Le(~crc, 4) + Le(size, 4) + Le(size, 4) +
                                   Le(static_cast<uint32_t>(name.size()), 2) + Le(0, 2);
        const auto offset = static_cast<uint32_t>(local.size());
        local += Le(0x04034B50u, 4) + fields + name + data;
        central += Le(0x02014B50u, 4) + Le(20, 2) + fields + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                   Le(0, 4) + Le(offset, 4) + name;
    }
    const std::string end = Le(0x06054B50u, 4) + Le(0, 2) + Le(0, 2) + Le(4, 2) + Le(4, 2) +
                            Le(static_cast<uint32_t>(central.size()), 4) +
                            Le(static_cast<uint32_t>(local.size()), 4) + Le(0, 2);
    const std::string archive = local + central + end;
    return DownloadHead(archive.size()) + archive;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override { CaptureDirectoryOverride = kDir; }
    void TearDown() override { CaptureDirectoryOverride.clear(); }

    void AddFour(const size_t sizes[4]) {
        for (int i = 0; i < 4; ++i) {
            contents[i] = testing::SampleBytes(sizes[i], static_cast<unsigned>(i + 1));
            files.AddFile(CapturePath(i), contents[i]);
        }
    }

    bool Send(CollectingSink& sink, bool& headers_sent, std::string& error,
              const std::atomic<bool>* stop = nullptr) {
        return SendCaptureZipAt(files, sink, StampTime(), headers_sent, error, stop);
    }

    FakeServiceFiles files;
    std::string contents[4];
};

TEST(CaptureZipPieces, CrcDosStampAndFileName) {
    EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc(""), 0u);
    uint16_t time = 0, date = 0;
    DosDateTimeFrom(StampTime(), time, date);
    EXPECT_EQ(time, 28836);
    EXPECT_EQ(date, 23949);
    EXPECT_EQ(CaptureZipFileNameFrom(StampTime()), "pelwark-capture-20261213-140509.zip");
    std::string le;
    PutLe16(le, 0x1234);
    PutLe32(le, 0xA1B2C3D4u);
    EXPECT_EQ(le, "\x34\x12\xD4\xC3\xB2\xA1");
}

TEST_F(Capture, ReadyAndDelete) {
    uint64_t bytes = 99;
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    EXPECT_EQ(bytes, 0u);
    const size_t sizes[4] = {10, 20, 30, 40};
    AddFour(sizes);
    EXPECT_TRUE(CaptureExportReady(files, bytes));
    EXPECT_EQ(bytes, 100u);

    files.entries.erase(CapturePath(3));
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    EXPECT_EQ(bytes, 60u);  // the sizes before the first failing file
    files.AddFile(CapturePath(3), "");
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    files.entries[CapturePath(3)] = FakeEntry{FakeEntry::Kind::Link, "data"};
    EXPECT_FALSE(CaptureExportReady(files, bytes));

    std::string error;
    EXPECT_TRUE(DeleteCaptureFiles(files, error));  // the link goes too, a missing file is fine
    EXPECT_TRUE(files.entries.empty());
    EXPECT_TRUE(DeleteCaptureFiles(files, error));

    AddFour(sizes);
    files.entries[CapturePath(1)].remove_fails = true;
    EXPECT_FALSE(DeleteCaptureFiles(files, error));
    EXPECT_EQ(error, "cannot delete the previous capture file: capture-2-algorithm-in.wav");
    EXPECT_EQ(files.entries.size(), 1u);  // the others were still removed
}

TEST_F(Capture, ArchiveLayoutAndContentLength) {
    const size_t sizes[4] = {1, 65536, 65537, 200000};
    AddFour(sizes);
    CollectingSink sink;
    sink.accept_per_call = 5000;
    bool headers_sent = false;
    std::string error;
    ASSERT_TRUE(Send(sink, headers_sent, error)) << error;
    EXPECT_TRUE(headers_sent);
    EXPECT_EQ(files.open_count, 4);  // each file opened once for both passes

    const size_t head_end = sink.bytes.find("\r\n\r\n") + 4;
    const std::string head = sink.bytes.substr(0, head_end);
    const std::string zip = sink.bytes.substr(head_end);
    const size_t expected_length = 518 + 1 + 65536 + 65537 + 200000;
    EXPECT_EQ(zip.size(), expected_length);
    EXPECT_EQ(head, DownloadHead(expected_length));

    size_t at = 0;
    uint32_t offsets[4];
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string name = kCaptureFileNames[static_cast<size_t>(i)];
        offsets[i] = static_cast<uint32_t>(at);
        ASSERT_EQ(Le32(zip, at), 0x04034B50u);
        EXPECT_EQ(Le16(zip, at + 4), 20);
        EXPECT_EQ(Le16(zip, at + 8), 0);
        EXPECT_EQ(Le16(zip, at + 10), 28836);
        EXPECT_EQ(Le16(zip, at + 12), 23949);
        EXPECT_EQ(Le32(zip, at + 14), Crc(contents[i]));
        EXPECT_EQ(Le32(zip, at + 18), sizes[i]);
        EXPECT_EQ(Le32(zip, at + 22), sizes[i]);
        EXPECT_EQ(Le16(zip, at + 26), name.size());
        EXPECT_EQ(zip.substr(at + 30, name.size()), name);
        at += 30 + name.size();
        EXPECT_EQ(zip.substr(at, sizes[i]), contents[i]);
        at += sizes[i];
    }
    const size_t central_start = at;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Le32(zip, at), 0x02014B50u);
        EXPECT_EQ(Le16(zip, at + 12), 28836);
        EXPECT_EQ(Le16(zip, at + 14), 23949);
        EXPECT_EQ(Le32(zip, at + 16), Crc(contents[i]));
        EXPECT_EQ(Le32(zip, at + 42), offsets[i]);
        at += 46 + std::strlen(kCaptureFileNames[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(Le32(zip, at), 0x06054B50u);
    EXPECT_EQ(Le16(zip, at + 8), 4);
    EXPECT_EQ(Le16(zip, at + 10), 4);
    EXPECT_EQ(Le32(zip, at + 12), at - central_start);
    EXPECT_EQ(Le32(zip, at + 16), central_start);
    EXPECT_EQ(at + 22, zip.size());
}

// The download as the connection loop makes it: the archive the zip format describes, one file
// chunk at most a step, so neither the CRC pass nor the sending holds the loop for long or
// buffers a whole file.
TEST_F(Capture, TheStreamMakesTheSameArchiveOneChunkAStep) {
    const size_t sizes[4] = {1, 65536, 65537, 200000};
    AddFour(sizes);
    CaptureZipStream stream(files, StampTime());
    std::string made;
    int steps_before_head = 0;
    for (ResponseStream::Step step = ResponseStream::Step::More; step == ResponseStream::Step::More;) {
        SCOPED_TRACE(made.size());
        const int reads_before = files.read_count;
        std::string piece;
        step = stream.Next(piece);
        ASSERT_NE(step, ResponseStream::Step::Failed) << stream.error();
        EXPECT_LE(files.read_count - reads_before, 1);
        EXPECT_LE(piece.size(), 65536u + 512u);
        if (!stream.headers_sent()) {
            EXPECT_TRUE(piece.empty());
            ++steps_before_head;
        }
        made += piece;
    }
    EXPECT_TRUE(made == IndependentDownload(contents, 28836, 23949));  // 14:05:09 on 2026-12-13
    EXPECT_GE(steps_before_head, 1 + 2 + 2 + 3 + 5);  // opening, then each chunk and each end
}

TEST_F(Capture, FailuresBeforeTheHeadersNameTheCause) {
    const size_t sizes[4] = {10, 20, 30, 40};
    struct Case {
        const char* name;
        std::function<void(FakeServiceFiles&)> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"no files", [](FakeServiceFiles& f) { f.entries.clear(); },
         "no exported capture found -- export first"},
        {"fourth missing", [](FakeServiceFiles& f) { f.entries.erase(CapturePath(3)); },
         "no exported capture found -- export first"},
        {"a directory", [](FakeServiceFiles& f) { f.entries[CapturePath(2)] = FakeEntry{FakeEntry::Kind::Directory}; },
         "no exported capture found -- export first"},
        {"a link", [](FakeServiceFiles& f) { f.entries[CapturePath(0)] = FakeEntry{FakeEntry::Kind::Link, "x"}; },
         "no exported capture found -- export first"},
        {"empty", [](FakeServiceFiles& f) { f.AddFile(CapturePath(1), ""); },
         "capture file is empty or unreadable: capture-2-algorithm-in.wav"},
        {"size unreadable", [](FakeServiceFiles& f) { f.entries[CapturePath(3)].size_unreadable = true; },
         "capture file is empty or unreadable: capture-4-host-out.wav"},
        {"cannot open", [](FakeServiceFiles& f) { f.entries[CapturePath(2)].cannot_open = true; },
         "cannot read capture-3-algorithm-out.wav"},
        // Every file is checked for presence and size before one that cannot be opened counts.
        {"cannot open the first, the fourth missing",
         [](FakeServiceFiles& f) {
             f.entries[CapturePath(0)].cannot_open = true;
             f.entries.erase(CapturePath(3));
         },
         "no exported capture found -- export first"},
        {"cannot open the first, the second empty",
         [](FakeServiceFiles& f) {
             f.entries[CapturePath(0)].cannot_open = true;
             f.AddFile(CapturePath(1), "");
         },
         "capture file is empty or unreadable: capture-2-algorithm-in.wav"},
        {"read error in the first pass", [](FakeServiceFiles& f) { f.entries[CapturePath(1)].read_fails = true; },
         "capture file changed while it was being read: capture-2-algorithm-in.wav"},
        {"changed while read",
         [](FakeServiceFiles& f) {
             f.after_open = [&f](const std::wstring& path) {
                 if (path == CapturePath(1)) f.entries[path].bytes += "more";
             };
         },
         "capture file changed while it was being read: capture-2-algorithm-in.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files = FakeServiceFiles();
        AddFour(sizes);
        c.arrange(files);
        CollectingSink sink;
        bool headers_sent = true;
        std::string error;
        EXPECT_FALSE(Send(sink, headers_sent, error));
        EXPECT_FALSE(headers_sent);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST_F(Capture, FailuresAfterTheHeadersStopTheStream) {
    const size_t sizes[4] = {70000, 20, 30, 40};
    std::atomic<bool> stop{false};
    struct Case {
        const char* name;
        size_t fail_after;  // bytes the client takes before it goes away
        std::function<void(const std::wstring&)> before_rewind;
        const char* error;
    };
    const Case cases[] = {
        {"client gone before the head", 10, nullptr, "the connection closed before the download started"},
        {"client gone in the first member", 1000, nullptr, "the download was interrupted"},
        {"file shrank between the passes", static_cast<size_t>(-1),
         [this](const std::wstring& path) {
             if (path == CapturePath(0)) files.entries[path].bytes.resize(100);
         },
         "capture file shrank while it was being sent: capture-1-host-in.wav"},
        {"read error in the second pass", static_cast<size_t>(-1),
         [this](const std::wstring& path) {
             if (path == CapturePath(2)) files.entries[path].read_fails = true;
         },
         "capture file shrank while it was being sent: capture-3-algorithm-out.wav"},
        {"stop requested", static_cast<size_t>(-1), [&stop](const std::wstring&) { stop.store(true); },
         "the download was interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files = FakeServiceFiles();
        AddFour(sizes);
        files.before_rewind = c.before_rewind;
        stop.store(false);
        CollectingSink sink;
        sink.fail_after = c.fail_after;
        bool headers_sent = false;
        std::string error;
        EXPECT_FALSE(Send(sink, headers_sent, error, &stop));
        EXPECT_TRUE(headers_sent);
        EXPECT_EQ(error, c.error);
        EXPECT_LE(sink.bytes.size(), c.fail_after);
    }
}

}  // namespace
}  // namespace pelwark
