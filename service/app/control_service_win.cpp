/*
 * Runs the local control service. It parses options, loads the web UI texts and picks a session
 * token, then creates the shared control bridge, starts COM and Windows Sockets, and listens on
 * the loopback port. It serves requests until a console control event sets StopRequested. Startup
 * goes through a StartupCalls table, which SystemStartupCalls fills with the system functions.
 * Each failed step returns its own exit code from 3 to 9 and undoes only what earlier steps
 * started.
 */
#include "control_service_win.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture_directory.h"
#include "connection_loop.h"
#include "control_bridge.h"
#include "engine_version_win.h"
#include "preset_store.h"
#include "request_handler.h"
#include "self_test.h"
#include "service_options.h"
#include "session_token_win.h"
#include "socket_connection_win.h"
#include "status_document.h"
#include "stop_request.h"
#include "web_files_win.h"
#include "wide_text_lists.h"
#include "windows_platform_win.h"

namespace pelwark {

// Each entry is one startup step that RunControlService calls through the table instead of
// directly.
StartupCalls SystemStartupCalls() {
    StartupCalls calls;
    calls.generate_token = GenerateSessionToken;
    calls.create_bridge = [](ControlBridge& bridge, std::wstring_view name, std::string& message) {
        return bridge.Create(name, message);
    };
    calls.co_initialize_ex = CoInitializeEx;
    calls.wsa_startup = WSAStartup;
    calls.open_socket = socket;
    return calls;
}

namespace {

// Command-line paths are in the code page that the file APIs use for 8-bit names.
UINT FileNameCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

std::wstring FileNameToWide(const std::string& text) {
    if (text.empty()) return {};
    // Uses the two-call pattern: the first call with no buffer returns the needed length, and the
    // second fills it. Empty input or a failed conversion gives an empty string.
    const int count = MultiByteToWideChar(FileNameCodePage(), 0, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0) return {};
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(FileNameCodePage(), 0, text.data(), static_cast<int>(text.size()), out.data(),
                        count);
    return out;
}

std::string WideToFileName(const std::wstring& text) {
    if (text.empty()) return {};
    // Mirrors FileNameToWide in the other direction, with the same code page and the same empty
    // result on failure.
    const int count = WideCharToMultiByte(FileNameCodePage(), 0, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(FileNameCodePage(), 0, text.data(), static_cast<int>(text.size()), out.data(),
                        count, nullptr, nullptr);
    return out;
}

void PrintError(const std::string& text) { std::fputs(text.c_str(), stderr); }

BOOL WINAPI ConsoleCtrlHandler(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Sets the flag the serve loop polls. Returning TRUE marks the event handled, and
            // FALSE passes other events to the next handler.
            StopRequested.store(true, std::memory_order_release);
            return TRUE;
        default:
            return FALSE;
    }
}

// Runs the self-test cases with this process's id and prints the pass or fail text. The result
// becomes exit code 0 or 1 in RunControlService.
bool RunSelfTest(TokenGenerator generate_token) {
    const bool passed = RunSelfTestCases(generate_token, GetCurrentProcessId());
    std::fputs(passed ? kSelfTestPassed : kSelfTestFailed, stdout);
    std::fflush(stdout);
    return passed;
}

void OpenBrowser(uint16_t port, const std::string& token) {
    // The session token travels in the address's query string.
    std::wstring address = L"http://127.0.0.1:" + std::to_wstring(port) + L"/?token=" + AsciiToWide(token);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports failure with a value of 32 or less; the service keeps running and only
    // prints a hint.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        std::fputs("  (could not open a browser automatically -- copy the address above into one)\n", stdout);
        std::fflush(stdout);
    }
}

// Binds 127.0.0.1:port and listens; on failure prints the reason and returns false.
bool BindAndListen(SOCKET listener, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Binds the loopback address only, so the port is not reachable from other machines.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(listener, SOMAXCONN) == 0) {
        return true;
    }
    const int code = WSAGetLastError();
    std::string message = "Unable to bind 127.0.0.1:" + std::to_string(port) + " (Winsock error " +
                          std::to_string(code) + ")\n";
    // Address-in-use gets an extra hint, because it usually means another instance already holds
    // the port.
    if (code == WSAEADDRINUSE) {
        message += "Another control service is already running on this port.\n"
                   "Stop it first (run the stop script, or end pelwark_control_demo), then start again.\n";
    }
    PrintError(message);
    return false;
}

// Requests are read from every connection side by side, each within its own deadlines, and
// answered one at a time once whole; responses go out side by side as their readers take them.
// So no client that is slow to send, or to read, holds the others up; handlers and responses run
// exactly as for a single connection.
void ServeUntilStopped(SOCKET listener, uint16_t port, const std::string& token,
                       const WebUiTexts& web, ControlBridge& bridge, EndpointSelection& selection,
                       ServicePlatform& platform) {
    constexpr ConnectionLoopLimits limits{};
    // Each response whose reader hung up is looked at in the sockets' one select set.
    static_assert(limits.responses_in_progress <= SocketConnections::kMostWatchedAfterHangUp,
                  "more responses than the sockets can look at after a hang-up");
    // The loop calls the lambda once for each request that has arrived whole, on any connection
    // the sockets hold.
    SocketConnections sockets(listener);
    ConnectionLoop loop(sockets, [&](HttpConnection& connection) {
        // A request that is whole only once a stop was requested gets no answer.
        if (StopRequested.load(std::memory_order_acquire)) return;
        HandleRequest(connection, port, token, web, bridge, selection, platform);
    }, limits);
    while (!StopRequested.load(std::memory_order_acquire)) loop.RunPass();
}  // the loop closes every connection it still holds

}  // namespace

int RunControlService(int argc, char** argv, const StartupCalls& calls) {
    ServiceOptions options;
    const OptionsOutcome outcome =
        ParseServiceOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), options);
    // The self-test runs before any other setup and exits with 0 when it passes, else 1.
    if (outcome.action == OptionsAction::SelfTest) return RunSelfTest(calls.generate_token) ? 0 : 1;
    if (outcome.action == OptionsAction::Exit) {
        PrintError(outcome.message);
        return outcome.exit_code;
    }
    // An empty option converts to an empty wide string, the same result as a failed conversion.
    CaptureDirectoryOverride = FileNameToWide(options.capture_directory);
    PresetDirectoryOverride = FileNameToWide(options.preset_directory);

    const std::wstring web_root =
        options.web_root ? FileNameToWide(*options.web_root) : DefaultWebRoot();
    WebUiTexts web;
    std::wstring failed_path;
    if (!LoadWebUiTexts(web_root, web, failed_path)) {
        PrintError("Unable to read " + QuotePathForMessage(WideToFileName(failed_path)) + "\n");
        return 3;
    }

    // A token given on the command line is used as is; otherwise the table's generator makes one,
    // and an empty result stops startup.
    const std::string token = options.token.empty() ? calls.generate_token() : options.token;
    if (token.empty()) {
        PrintError("Unable to generate a session token\n");
        return 4;
    }

    ControlBridge bridge;  // closed last, after COM and Windows Sockets
    std::string bridge_message;
    if (!calls.create_bridge(bridge, AsciiToWide(options.control_map), bridge_message)) {
        PrintError("Unable to create shared control bridge: " + bridge_message + "\n");
        return 5;
    }

    // Joins the multithreaded apartment; any failed HRESULT is printed in hex with exit code 6.
    const HRESULT com = calls.co_initialize_ex(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com)) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%lx", static_cast<unsigned long>(com));
        PrintError(std::string("CoInitializeEx failed: ") + hex + "\n");
        return 6;
    }
    WSADATA wsa;
    if (calls.wsa_startup(MAKEWORD(2, 2), &wsa) != 0) {
        // COM did start at this point, so it is uninitialised before the service exits with code
        // 7.
        CoUninitialize();
        PrintError("WSAStartup failed\n");
        return 7;
    }
    const SOCKET listener = calls.open_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        WSACleanup();
        CoUninitialize();
        PrintError("socket failed\n");
        return 8;
    }
    // On failure, teardown runs in reverse order of startup: socket, Windows Sockets, then COM.
    if (!BindAndListen(listener, options.port)) {
        closesocket(listener);
        WSACleanup();
        CoUninitialize();
        return 9;
    }

    // The handler is installed only once the port is listening, so console events before this keep
    // their default handling.
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    // Set before the banner and before serving, so both can read the probed version text.
    AlgorithmVersionText = ProbeEngineVersion();
    std::fputs(ServiceBanner(options, WideToFileName(web_root), token, AlgorithmVersionText).c_str(),
               stdout);
    std::fflush(stdout);

    EndpointSelection selection;
    // The browser opens only after the port is listening, so the page can reach the service at
    // once.
    if (options.open_browser) OpenBrowser(options.port, token);

    WindowsServicePlatform platform;
    ServeUntilStopped(listener, options.port, token, web, bridge, selection, platform);

    // Teardown runs in reverse order of startup; the bridge is destroyed after this, when it
    // leaves scope.
    closesocket(listener);
    WSACleanup();
    CoUninitialize();
    return 0;
}

}  // namespace pelwark
