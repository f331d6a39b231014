// Writes four capture files into the directory given (a Windows path) and the zip download that
// the service streams from them, read through the real file operations.
#include <cstdio>

#include "capture_zip_sample.h"
#include "service_files_win.h"
#include "text_encoding.h"

int main(int argc, char** argv) {
    using namespace pelwark;
    if (argc != 2) {
        std::fprintf(stderr, "usage: service_win_zip_sample DIR\n");
        return 2;
    }
    if (!testing::WriteSampleFiles(argv[1], [](size_t, const std::string&) {})) return 1;
    CaptureDirectoryOverride = Utf8ToWide(argv[1]);
    WindowsServiceFiles files;
    return testing::WriteSampleDownload(files, argv[1]);
}
