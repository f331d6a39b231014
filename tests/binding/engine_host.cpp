// Stands in for the audio engine process in the host probe tests: copied as "audiodg.exe", it
// loads the libraries named on its command line, says "ready" and waits to be ended.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (LoadLibraryW(argv[i]) == nullptr) return 2;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr);
    Sleep(60000);
    return 0;
}
