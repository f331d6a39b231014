// Writes four capture files and the zip download of them (response head included) into the
// directory given, for verification by tools nobody here wrote. The archive is built from an
// in-memory copy of the files.
#include <cstdio>

#include "capture_directory.h"
#include "capture_zip.h"
#include "capture_zip_sample.h"
#include "fake_service_files.h"
#include "text_encoding.h"
#include "windows_path.h"

int main(int argc, char** argv) {
    using namespace pelwark;
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_zip_sample DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    testing::FakeServiceFiles files;
    CaptureDirectoryOverride = L"C:\\caps";
    for (size_t i = 0; i < 4; ++i) {
        const std::string bytes = testing::SampleBytes(testing::kSampleSizes[i], static_cast<unsigned>(i));
        if (!testing::WriteFileBytes(dir + "/" + kCaptureFileNames[i], bytes)) return 1;
        files.AddFile(JoinWindowsPath(CaptureDirectoryOverride, Utf8ToWide(kCaptureFileNames[i])), bytes);
    }
    testing::FileSink sink(dir + "/download.http");
    bool headers_sent = false;
    std::string error;
    if (!SendCaptureZip(files, sink, headers_sent, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
