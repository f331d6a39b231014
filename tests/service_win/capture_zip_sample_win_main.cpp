// Writes four capture files into the directory given (a Windows path) and the zip download that
// the service streams from them, read through the real file operations.
#include <cstdio>

#include "capture_directory.h"
#include "capture_zip.h"
#include "capture_zip_sample.h"
#include "service_files_win.h"
#include "text_encoding.h"

int main(int argc, char** argv) {
    using namespace pelwark;
    if (argc != 2) {
        std::fprintf(stderr, "usage: service_win_zip_sample DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (size_t i = 0; i < 4; ++i) {
        const std::string bytes = testing::SampleBytes(testing::kSampleSizes[i], static_cast<unsigned>(i));
        if (!testing::WriteFileBytes(dir + "/" + kCaptureFileNames[i], bytes)) return 1;
    }
    CaptureDirectoryOverride = Utf8ToWide(dir);
    WindowsServiceFiles files;
    testing::FileSink sink(dir + "/download.http");
    bool headers_sent = false;
    std::string error;
    if (!SendCaptureZip(files, sink, headers_sent, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
