// Stands in for the engine process that the road's stand-in audio service launches, in the
// supervisor test: it appends the arguments it was given, one "engine_argument=" line each, to the
// file named after --log, then runs until its stop event is set. It writes only once the service's
// own line about its launch is there, so that the two never write into the file at once.
#include <windows.h>

#include <cwchar>
#include <string>

#include "wine_test_support.h"

int wmain(int argc, wchar_t** argv) {
    std::wstring log, stop_event;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--log") == 0) log = argv[i + 1];
        if (std::wcscmp(argv[i], L"--stop-event") == 0) stop_event = argv[i + 1];
    }
    if (!log.empty()) {
        // The service writes its log in text mode: its lines end in CR LF.
        const std::string launched = "engine_process=" + std::to_string(GetCurrentProcessId()) + "\r\n";
        for (int i = 0; i < 1000 && pelwark::test::ReadSharedFile(log).find(launched) == std::string::npos; ++i) {
            Sleep(10);
        }
        std::string lines;
        for (int i = 1; i < argc; ++i) lines += "engine_argument=" + pelwark::test::Utf8Of(argv[i]) + "\n";
        HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 2;
        DWORD written = 0;
        WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        CloseHandle(file);
    }
    HANDLE stop = stop_event.empty() ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, stop_event.c_str());
    if (stop != nullptr) {
        WaitForSingleObject(stop, 120000);
        CloseHandle(stop);
    } else {
        Sleep(120000);
    }
    return 0;
}
