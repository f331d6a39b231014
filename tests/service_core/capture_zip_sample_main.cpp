// Writes four capture files and the zip download of them (response head included) into the
// directory given, for verification by tools nobody here wrote. The archive is built from an
// in-memory copy of the files.
#include <cstdio>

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
    testing::FakeServiceFiles files;
    CaptureDirectoryOverride = L"C:\\caps";
    const bool written = testing::WriteSampleFiles(argv[1], [&](size_t i, const std::string& bytes) {
        files.AddFile(JoinWindowsPath(CaptureDirectoryOverride, Utf8ToWide(kCaptureFileNames[i])), bytes);
    });
    return written ? testing::WriteSampleDownload(files, argv[1]) : 1;
}
