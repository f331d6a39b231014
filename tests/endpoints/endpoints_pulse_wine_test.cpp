// Endpoints as Wine shows a live PulseAudio server: every null sink of the fixture is a render
// endpoint, every sink monitor a capture endpoint "Monitor of <description>".
#include <gtest/gtest.h>

#include <windows.h>
#include <audiopolicy.h>
#include <wrl/client.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "endpoints.h"

using Microsoft::WRL::ComPtr;

namespace pelwark {
namespace {

// Sink descriptions of the endpoints_pulse fixture (tests/endpoints/CMakeLists.txt).
const std::string kMain = "Pelwark Main";
const std::string kAlt = "Pelwark Alt \xC3\x9Cn\xC3\xAF";  // non-ASCII on purpose
const std::string kSession = "Pelwark Session";

// An id in Windows' form that names no endpoint (a removed one, say).
const std::wstring kGoneId = L"{0.0.0.00000000}.{6D1B3E0C-0000-4000-8000-00000000DEAD}";

class EndpointsOnPulse : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }

    static const EndpointRecord* Find(const std::vector<EndpointRecord>& list, const std::string& name) {
        for (const EndpointRecord& r : list) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }
    // Wide id of the render endpoint with this friendly name, or empty.
    static std::wstring RenderId(const std::string& name) {
        const DevicesSnapshot s = SnapshotDevices(EndpointSelection{});
        const EndpointRecord* r = Find(s.render, name);
        return r ? Utf8ToWideStrict(r->id) : std::wstring();
    }
};

TEST_F(EndpointsOnPulse, SnapshotListsSinksMonitorsAndDefaults) {
    const DevicesSnapshot s = SnapshotDevices(EndpointSelection{});
    EXPECT_EQ(s.error_code, 0);
    for (const std::string& name : {kMain, kAlt, kSession}) {
        EXPECT_NE(Find(s.render, name), nullptr) << name;
        EXPECT_NE(Find(s.capture, "Monitor of " + name), nullptr) << name;
    }
    ASSERT_FALSE(s.default_render_endpoint_id.empty());
    ASSERT_FALSE(s.default_capture_endpoint_id.empty());
    // Nothing selected: the selection follows the defaults.
    EXPECT_EQ(s.selected_render_endpoint_id, s.default_render_endpoint_id);
    EXPECT_EQ(s.selected_capture_endpoint_id, s.default_capture_endpoint_id);
    for (const auto* list : {&s.render, &s.capture}) {
        int defaults = 0;
        for (const EndpointRecord& r : *list) {
            EXPECT_EQ(r.is_default, r.is_selected) << r.name;
            defaults += r.is_default;
            EXPECT_TRUE(r.peak >= 0.0f && r.peak <= 1.0f) << r.name;
        }
        EXPECT_EQ(defaults, 1);
    }
}

TEST_F(EndpointsOnPulse, SelectingAListedEndpoint) {
    const DevicesSnapshot before = SnapshotDevices(EndpointSelection{});
    const EndpointRecord* alt = Find(before.render, kAlt);
    const EndpointRecord* monitor = Find(before.capture, "Monitor of " + kMain);
    ASSERT_TRUE(alt && monitor);
    ASSERT_FALSE(alt->is_default);

    EndpointSelection selection;
    ASSERT_EQ(SelectRenderEndpoint(selection, alt->id), S_OK);
    EXPECT_EQ(selection.render, Utf8ToWideStrict(alt->id));
    EXPECT_TRUE(selection.capture.empty());
    ASSERT_EQ(SelectCaptureEndpoint(selection, monitor->id), S_OK);
    EXPECT_EQ(selection.capture, Utf8ToWideStrict(monitor->id));

    const DevicesSnapshot after = SnapshotDevices(selection);
    EXPECT_EQ(after.error_code, 0);
    EXPECT_EQ(after.selected_render_endpoint_id, alt->id);
    EXPECT_EQ(after.selected_capture_endpoint_id, monitor->id);
    for (const EndpointRecord& r : after.render) {
        EXPECT_EQ(r.is_selected, r.id == alt->id) << r.name;
        EXPECT_EQ(r.is_default, r.id == after.default_render_endpoint_id) << r.name;
    }
    EXPECT_TRUE(Find(after.capture, "Monitor of " + kMain)->is_selected);

    EXPECT_EQ(ResolveRenderEndpointId(selection), alt->id);
    EXPECT_TRUE(ReadRenderVolumeAndMute(selection.render).available);
}

TEST_F(EndpointsOnPulse, SelectionRefusals) {
    const DevicesSnapshot s = SnapshotDevices(EndpointSelection{});
    const EndpointRecord* main = Find(s.render, kMain);
    const EndpointRecord* monitor = Find(s.capture, "Monitor of " + kMain);
    ASSERT_TRUE(main && monitor);
    std::string lower = main->id;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, main->id);

    struct Case {
        const char* what;
        bool render;
        std::string id;
        HRESULT expected;
    };
    const Case cases[] = {
        {"unknown", true, WideToUtf8Strict(kGoneId), kEndpointNotFound},
        {"other letter case", true, lower, kEndpointNotFound},
        {"render id as capture", false, main->id, kEndpointNotFound},
        {"capture id as render", true, monitor->id, kEndpointNotFound},
        {"empty", true, "", E_INVALIDARG},
        {"invalid UTF-8", true, "{0.0.0.00000000}.\xC3\x28", E_INVALIDARG},
        {"invalid UTF-8 capture", false, "\xFF", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EndpointSelection selection{L"kept render", L"kept capture"};
        const HRESULT hr = c.render ? SelectRenderEndpoint(selection, c.id)
                                    : SelectCaptureEndpoint(selection, c.id);
        EXPECT_EQ(hr, c.expected) << c.what;
        EXPECT_EQ(selection.render, L"kept render") << c.what;
        EXPECT_EQ(selection.capture, L"kept capture") << c.what;
    }
}

TEST_F(EndpointsOnPulse, ResolveFollowsTheDefaultOrKeepsAGoneSelection) {
    const DevicesSnapshot s = SnapshotDevices(EndpointSelection{});
    EXPECT_EQ(ResolveRenderEndpointId(EndpointSelection{}), s.default_render_endpoint_id);

    // A selected endpoint that disappeared is still addressed, and Windows' failure is reported.
    const EndpointSelection gone{kGoneId, L""};
    EXPECT_EQ(ResolveRenderEndpointId(gone), WideToUtf8Strict(kGoneId));
    const DevicesSnapshot with_gone = SnapshotDevices(gone);
    EXPECT_EQ(with_gone.selected_render_endpoint_id, WideToUtf8Strict(kGoneId));
    for (const EndpointRecord& r : with_gone.render) EXPECT_FALSE(r.is_selected) << r.name;

    ComPtr<IAudioEndpointVolume> none;
    const HRESULT platform = ActivateEndpointVolume(kGoneId, none.GetAddressOf());
    ASSERT_TRUE(FAILED(platform));
    EXPECT_EQ(none.Get(), nullptr);
    const RenderVolumeStatus status = ReadRenderVolumeAndMute(kGoneId);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.volume, 0.0f);
    EXPECT_FALSE(status.muted);
    EXPECT_EQ(status.error_code, platform);
    EXPECT_EQ(SetRenderVolume(kGoneId, 0.5f), platform);
    EXPECT_EQ(SetRenderMute(kGoneId, true), platform);
}

TEST_F(EndpointsOnPulse, VolumeAndMute) {
    const std::wstring main = RenderId(kMain);
    ASSERT_FALSE(main.empty());
    for (const std::wstring& id : {std::wstring(), main}) {  // empty: the Windows default
        const RenderVolumeStatus status = ReadRenderVolumeAndMute(id);
        EXPECT_TRUE(status.available);
        EXPECT_EQ(status.error_code, 0);
        EXPECT_TRUE(status.volume >= 0.0f && status.volume <= 1.0f);
    }

    const float refused[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.01f, 1.01f};
    for (float level : refused) EXPECT_EQ(SetRenderVolume(main, level), E_INVALIDARG) << level;

    // What the platform answers for a volume set is passed on as it is, failure included
    // (Wine 8 refuses it with E_NOTIMPL).
    ComPtr<IAudioEndpointVolume> direct;
    ASSERT_EQ(ActivateEndpointVolume(main, direct.GetAddressOf()), S_OK);
    for (float level : {0.0f, 1.0f}) {
        const HRESULT platform = direct->SetMasterVolumeLevelScalar(level, nullptr);
        EXPECT_EQ(SetRenderVolume(main, level), platform) << level;
        EXPECT_NE(platform, E_INVALIDARG);
    }
    // Wine keeps mute per interface and takes it; S_FALSE means "already so".
    for (bool mute : {true, false}) EXPECT_TRUE(SUCCEEDED(SetRenderMute(main, mute))) << mute;
}

// The hold tool's stream shows up as a session of its process. Wine 8 has no session
// enumerator; there the listing logic is covered by the scripted objects instead.
TEST_F(EndpointsOnPulse, PlayingStreamIsListedAsASession) {
    const std::wstring id = RenderId(kSession);
    ASSERT_FALSE(id.empty());
    {
        ComPtr<IMMDeviceEnumerator> enumerator;
        ComPtr<IMMDevice> device;
        ComPtr<IAudioSessionManager2> manager;
        ComPtr<IAudioSessionEnumerator> sessions;
        ASSERT_EQ(CreateDeviceEnumerator(enumerator.GetAddressOf()), S_OK);
        ASSERT_EQ(enumerator->GetDevice(id.c_str(), device.GetAddressOf()), S_OK);
        const HRESULT hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr,
                                            reinterpret_cast<void**>(manager.GetAddressOf()));
        if (FAILED(hr) || FAILED(manager->GetSessionEnumerator(sessions.GetAddressOf()))) {
            GTEST_SKIP() << "this platform does not enumerate audio sessions";
        }
    }

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring tool(path);
    tool = tool.substr(0, tool.rfind(L'\\') + 1) + L"pelwark_endpoint_hold.exe";
    std::wstring command = L"\"" + tool + L"\" --endpoint " + id + L" --seconds 3";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    // Polled for as long as the tool plays, however slowly a busy machine starts it (at most a minute).
    bool listed = false;
    for (int attempt = 0; attempt < 600 && !listed && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT;
         ++attempt) {
        const DevicesSnapshot s = SnapshotDevices(EndpointSelection{});
        if (const EndpointRecord* r = Find(s.render, kSession)) {
            for (const std::string& name : r->sessions) listed = listed || name == "pelwark_endpoint_hold.exe";
        }
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace pelwark
