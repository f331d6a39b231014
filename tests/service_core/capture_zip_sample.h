// Shared by the zip sample writers: four capture files of awkward sizes and a sink into a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <cstdio>

#include "byte_stream.h"
#include "capture_directory.h"
#include "capture_zip.h"

namespace pelwark::testing {

// Sizes around the 65,536-byte read chunk, and one member of a single byte.
constexpr size_t kSampleSizes[4] = {1, 65536, 65537, 300001};

inline std::string SampleBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

class FileSink : public ByteSink {
public:
    explicit FileSink(const std::string& path) : out_(path, std::ios::binary) {}
    bool ok() const { return out_.good(); }
    int Send(const char* data, int count) override {
        out_.write(data, count);
        return out_.good() ? count : -1;
    }

private:
    std::ofstream out_;
};

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// Writes the four sample capture files into dir (a path for std::ofstream), handing each one's
// bytes to keep as well.
template <typename Keep>
bool WriteSampleFiles(const std::string& dir, Keep keep) {
    for (size_t i = 0; i < 4; ++i) {
        const std::string bytes = SampleBytes(kSampleSizes[i], static_cast<unsigned>(i));
        if (!WriteFileBytes(dir + "/" + kCaptureFileNames[i], bytes)) return false;
        keep(i, bytes);
    }
    return true;
}

// The download of what files holds, response head included, into dir/download.http.
inline int WriteSampleDownload(ServiceFiles& files, const std::string& dir) {
    FileSink sink(dir + "/download.http");
    bool headers_sent = false;
    std::string error;
    if (!SendCaptureZip(files, sink, headers_sent, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace pelwark::testing
