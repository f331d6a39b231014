// Endpoint listing logic against scripted Core Audio objects: sessions, meters, names and the
// failure rules that a live audio server cannot be made to produce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "endpoints.h"
#include "fake_core_audio.h"

namespace pelwark {
namespace {

using test::FakeDevice;
using test::FakeEnumerator;
using test::FakeMeter;
using test::FakeSession;
using test::FakeSessionManager;

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);
// Process ids are multiples of 4 on Windows; this one is never handed out.
constexpr DWORD kNoSuchPid = 0x7FFFFFF1u;

std::string OwnExeName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring_view full(path);
    return WideToUtf8Strict(full.substr(full.rfind(L'\\') + 1));
}

TEST(EndpointSessions, ListsActiveSessionsInWindowsOrder) {
    FakeSession system_session, inactive, expired, own, own_again, unknown, no_control2,
        state_fails, pid_fails;
    system_session.pid = 0;
    inactive.state = AudioSessionStateInactive;
    inactive.pid = GetCurrentProcessId();
    expired.state = AudioSessionStateExpired;
    expired.pid = GetCurrentProcessId();
    own.pid = GetCurrentProcessId();
    own_again.pid = GetCurrentProcessId();
    unknown.pid = kNoSuchPid;
    no_control2.has_control2 = false;
    state_fails.state_hr = E_FAIL;
    pid_fails.pid_hr = E_FAIL;

    FakeSessionManager manager;
    manager.enumerator.sessions = {&system_session, &inactive, &own,         &expired,   &unknown,
                                   &no_control2,    &own_again, &state_fails, &pid_fails};
    FakeDevice device(L"id", L"name");
    device.sessions = &manager;

    const std::vector<std::string> expected = {"system", OwnExeName(), "pid " + std::to_string(kNoSuchPid),
                                               OwnExeName()};
    EXPECT_EQ(ListSessionProcesses(&device), expected);

    for (auto* fake : manager.enumerator.sessions) EXPECT_EQ(fake->outstanding(), 0);
    EXPECT_EQ(manager.outstanding(), 0);
    EXPECT_EQ(manager.enumerator.outstanding(), 0);
}

TEST(EndpointSessions, EmptyWhenTheSessionManagerFails) {
    FakeSession session;
    FakeDevice no_manager(L"id", L"name");
    FakeSessionManager no_enumerator, no_count;
    no_enumerator.enumerator_hr = E_NOTIMPL;  // what Wine 8 answers
    no_count.enumerator.sessions = {&session};
    no_count.enumerator.count_hr = E_FAIL;
    FakeDevice a(L"a", L"a"), b(L"b", L"b");
    a.sessions = &no_enumerator;
    b.sessions = &no_count;

    EXPECT_TRUE(ListSessionProcesses(&no_manager).empty());
    EXPECT_TRUE(ListSessionProcesses(&a).empty());
    EXPECT_TRUE(ListSessionProcesses(&b).empty());
    EXPECT_EQ(no_count.outstanding(), 0);
}

TEST(EndpointSessions, ProcessNames) {
    EXPECT_EQ(ProcessNameForPid(0), "system");
    EXPECT_EQ(ProcessNameForPid(GetCurrentProcessId()), OwnExeName());
    EXPECT_EQ(ProcessNameForPid(kNoSuchPid), "pid " + std::to_string(kNoSuchPid));
}

TEST(EndpointDevice, PeakLevelIsZeroUnlessFinite) {
    struct Case {
        float peak;
        HRESULT hr;
        float expected;
    };
    const Case cases[] = {
        {0.5f, S_OK, 0.5f},
        {1.0f, S_OK, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), S_OK, 0.0f},
        {std::numeric_limits<float>::infinity(), S_OK, 0.0f},
        {0.5f, E_FAIL, 0.0f},
    };
    for (const Case& c : cases) {
        FakeMeter meter;
        meter.peak = c.peak;
        meter.peak_hr = c.hr;
        FakeDevice device(L"id", L"name");
        device.meter = &meter;
        EXPECT_EQ(GetPeakLevel(&device), c.expected) << c.peak << " " << c.hr;
        EXPECT_EQ(meter.outstanding(), 0);
    }
    FakeDevice no_meter(L"id", L"name");
    EXPECT_EQ(GetPeakLevel(&no_meter), 0.0f);
}

TEST(EndpointDevice, FriendlyNameMustBeNonNullWideText) {
    struct Case {
        VARTYPE type;
        bool null_text;
        HRESULT get_hr;
        HRESULT store_hr;
        HRESULT expected;
    };
    const Case cases[] = {
        {VT_LPWSTR, false, S_OK, S_OK, S_OK},
        {VT_LPWSTR, true, S_OK, S_OK, E_UNEXPECTED},
        {VT_UI4, false, S_OK, S_OK, E_UNEXPECTED},
        {VT_EMPTY, false, S_OK, S_OK, E_UNEXPECTED},
        {VT_LPWSTR, false, E_ACCESSDENIED, S_OK, E_ACCESSDENIED},
        {VT_LPWSTR, false, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        FakeDevice device(L"id", L"Speakers \u00e9");
        device.store.type = c.type;
        device.store.null_text = c.null_text;
        device.store.get_hr = c.get_hr;
        device.store_hr = c.store_hr;
        std::wstring name = L"unchanged";
        EXPECT_EQ(GetDeviceFriendlyName(&device, name), c.expected) << c.type;
        EXPECT_EQ(name, c.expected == S_OK ? L"Speakers \u00e9" : L"unchanged");
        EXPECT_EQ(device.store.outstanding(), 0);
    }
}

TEST(EndpointList, RecordsCarryNamesFlagsPeaksAndSessions) {
    FakeMeter meter;
    meter.peak = 0.25f;
    FakeSession session;
    session.pid = 0;
    FakeSessionManager manager;
    manager.enumerator.sessions = {&session};
    FakeDevice speakers(L"{0.0.0.00000000}.{a}", L"Speakers \u00fc");
    speakers.meter = &meter;
    speakers.sessions = &manager;
    FakeDevice nameless(L"{0.0.0.00000000}.{b}", L"");
    nameless.store.type = VT_EMPTY;
    FakeEnumerator enumerator;
    enumerator.render.collection.devices = {&speakers, &nameless};

    std::vector<EndpointRecord> records(1);  // appended after what is already there
    records[0].id = "earlier";
    ASSERT_EQ(EnumerateEndpoints(&enumerator, eRender, L"{0.0.0.00000000}.{a}",
                                 L"{0.0.0.00000000}.{b}", records),
              S_OK);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, "earlier");
    EXPECT_EQ(records[1].id, "{0.0.0.00000000}.{a}");
    EXPECT_EQ(records[1].name, "Speakers \xC3\xBC");
    EXPECT_TRUE(records[1].is_default);
    EXPECT_FALSE(records[1].is_selected);
    EXPECT_EQ(records[1].peak, 0.25f);
    EXPECT_EQ(records[1].sessions, std::vector<std::string>{"system"});
    EXPECT_EQ(records[2].name, records[2].id);  // unreadable name falls back to the id
    EXPECT_FALSE(records[2].is_default);
    EXPECT_TRUE(records[2].is_selected);
    EXPECT_EQ(records[2].peak, 0.0f);

    EXPECT_EQ(enumerator.outstanding(), 0);
    EXPECT_EQ(enumerator.render.collection.outstanding(), 0);
    EXPECT_EQ(speakers.outstanding(), 0);
    EXPECT_EQ(nameless.outstanding(), 0);
}

TEST(EndpointList, IdsCompareAsExactUnitSequences) {
    FakeDevice device(L"{0.0.0.00000000}.{ABC}", L"x");
    FakeDevice empty_id(L"", L"y");
    FakeEnumerator enumerator;
    enumerator.render.collection.devices = {&device, &empty_id};
    const std::wstring longer(L"{0.0.0.00000000}.{ABC}\0", 23);  // one unit more
    std::vector<EndpointRecord> records;
    ASSERT_EQ(EnumerateEndpoints(&enumerator, eRender, L"{0.0.0.00000000}.{abc}", longer, records), S_OK);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].is_default);  // letter case counts
    EXPECT_FALSE(records[0].is_selected);
    EXPECT_FALSE(records[1].is_default);
    EXPECT_FALSE(records[1].is_selected);

    records.clear();
    ASSERT_EQ(EnumerateEndpoints(&enumerator, eRender, L"", L"", records), S_OK);
    EXPECT_TRUE(records[1].is_default);  // two empty ids are equal
    EXPECT_TRUE(records[1].is_selected);
}

TEST(EndpointList, FailuresStopTheListAndKeepWhatWasBuilt) {
    struct Case {
        const char* what;
        void (*arrange)(FakeEnumerator&, FakeDevice& second);
        HRESULT expected;
        size_t records;
    };
    const Case cases[] = {
        {"enumeration", [](FakeEnumerator& e, FakeDevice&) { e.render.enum_hr = E_ACCESSDENIED; },
         E_ACCESSDENIED, 0},
        {"count", [](FakeEnumerator& e, FakeDevice&) { e.render.collection.count_hr = E_FAIL; },
         E_FAIL, 0},
        {"item", [](FakeEnumerator& e, FakeDevice&) {
             e.render.collection.fail_item_at = 1;
             e.render.collection.item_hr = E_HANDLE;
         }, E_HANDLE, 1},
        {"id", [](FakeEnumerator&, FakeDevice& d) { d.id_hr = E_ABORT; }, E_ABORT, 1},
        {"exception", [](FakeEnumerator&, FakeDevice& d) { d.throw_on_id = true; }, E_OUTOFMEMORY, 1},
    };
    for (const Case& c : cases) {
        FakeDevice first(L"first", L"First"), second(L"second", L"Second");
        FakeEnumerator enumerator;
        enumerator.render.collection.devices = {&first, &second};
        c.arrange(enumerator, second);
        std::vector<EndpointRecord> records;
        EXPECT_EQ(EnumerateEndpoints(&enumerator, eRender, L"", L"", records), c.expected) << c.what;
        EXPECT_EQ(records.size(), c.records) << c.what;
        EXPECT_EQ(enumerator.render.collection.outstanding(), 0) << c.what;
        EXPECT_EQ(first.outstanding() + second.outstanding(), 0) << c.what;
    }
}

// Two render endpoints (the first is the default) and one capture endpoint.
struct TwoWayEnumerator {
    FakeDevice speakers{L"{0.0.0.00000000}.{speakers}", L"Speakers"};
    FakeDevice headset{L"{0.0.0.00000000}.{headset}", L"Headset"};
    FakeDevice microphone{L"{0.0.1.00000000}.{mic}", L"Microphone"};
    FakeEnumerator enumerator;
    TwoWayEnumerator() {
        enumerator.render.collection.devices = {&speakers, &headset};
        enumerator.render.default_device = &speakers;
        enumerator.capture.collection.devices = {&microphone};
        enumerator.capture.default_device = &microphone;
    }
};

TEST(EndpointSnapshot, NothingSelectedFollowsTheDefaults) {
    TwoWayEnumerator audio;
    const DevicesSnapshot snapshot = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
    EXPECT_EQ(snapshot.error_code, 0);
    ASSERT_EQ(snapshot.render.size(), 2u);
    ASSERT_EQ(snapshot.capture.size(), 1u);
    EXPECT_EQ(snapshot.default_render_endpoint_id, "{0.0.0.00000000}.{speakers}");
    EXPECT_EQ(snapshot.selected_render_endpoint_id, snapshot.default_render_endpoint_id);
    EXPECT_EQ(snapshot.default_capture_endpoint_id, "{0.0.1.00000000}.{mic}");
    EXPECT_EQ(snapshot.selected_capture_endpoint_id, snapshot.default_capture_endpoint_id);
    EXPECT_TRUE(snapshot.render[0].is_default && snapshot.render[0].is_selected);
    EXPECT_FALSE(snapshot.render[1].is_default || snapshot.render[1].is_selected);
    EXPECT_TRUE(snapshot.capture[0].is_default && snapshot.capture[0].is_selected);
    EXPECT_EQ(audio.enumerator.outstanding(), 0);
    EXPECT_EQ(audio.speakers.outstanding() + audio.microphone.outstanding(), 0);
}

TEST(EndpointSnapshot, SelectionMarksItsEndpointEvenWhenGone) {
    TwoWayEnumerator audio;
    EndpointSelection selection{L"{0.0.0.00000000}.{headset}", L""};
    DevicesSnapshot snapshot = SnapshotDevicesFrom(&audio.enumerator, selection);
    EXPECT_TRUE(snapshot.render[0].is_default && !snapshot.render[0].is_selected);
    EXPECT_TRUE(!snapshot.render[1].is_default && snapshot.render[1].is_selected);
    EXPECT_EQ(snapshot.selected_render_endpoint_id, "{0.0.0.00000000}.{headset}");

    selection.render = L"{0.0.0.00000000}.{removed}";
    snapshot = SnapshotDevicesFrom(&audio.enumerator, selection);
    EXPECT_EQ(snapshot.error_code, 0);
    EXPECT_FALSE(snapshot.render[0].is_selected || snapshot.render[1].is_selected);
    EXPECT_EQ(snapshot.selected_render_endpoint_id, "{0.0.0.00000000}.{removed}");
}

TEST(EndpointSnapshot, ErrorCodeRules) {
    constexpr HRESULT kRenderDenied = E_ACCESSDENIED;
    {  // no capture devices at all: the failed default lookup is the error
        TwoWayEnumerator audio;
        audio.enumerator.capture.collection.devices.clear();
        audio.enumerator.capture.default_device = nullptr;
        const DevicesSnapshot s = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
        EXPECT_EQ(s.error_code, kNotFound);
        EXPECT_TRUE(s.capture.empty());
        EXPECT_EQ(s.render.size(), 2u);
        EXPECT_EQ(s.default_capture_endpoint_id, "");
        EXPECT_EQ(s.selected_capture_endpoint_id, "");
    }
    {  // a failed render enumeration: capture is not listed
        TwoWayEnumerator audio;
        audio.enumerator.render.enum_hr = kRenderDenied;
        const DevicesSnapshot s = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
        EXPECT_EQ(s.error_code, kRenderDenied);
        EXPECT_TRUE(s.render.empty());
        EXPECT_TRUE(s.capture.empty());
        EXPECT_EQ(audio.enumerator.capture.enumerations, 0);
        EXPECT_EQ(s.default_render_endpoint_id, "{0.0.0.00000000}.{speakers}");
    }
    {  // a failed capture enumeration
        TwoWayEnumerator audio;
        audio.enumerator.capture.enum_hr = E_FAIL;
        const DevicesSnapshot s = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
        EXPECT_EQ(s.error_code, E_FAIL);
        EXPECT_EQ(s.render.size(), 2u);
    }
    {  // a failed default lookup with endpoints listed is not reported
        TwoWayEnumerator audio;
        audio.enumerator.render.default_device = nullptr;
        const DevicesSnapshot s = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
        EXPECT_EQ(s.error_code, 0);
        EXPECT_EQ(s.default_render_endpoint_id, "");
        EXPECT_FALSE(s.render[0].is_default || s.render[0].is_selected);
    }
    {  // the render lookup wins over the capture lookup
        FakeEnumerator nothing;
        const DevicesSnapshot s = SnapshotDevicesFrom(&nothing, EndpointSelection{});
        EXPECT_EQ(s.error_code, kNotFound);
    }
    {  // an exception keeps what was gathered
        TwoWayEnumerator audio;
        audio.microphone.throw_on_id = true;
        audio.enumerator.capture.default_device = nullptr;
        const DevicesSnapshot s = SnapshotDevicesFrom(&audio.enumerator, EndpointSelection{});
        EXPECT_EQ(s.error_code, E_OUTOFMEMORY);
        EXPECT_EQ(s.render.size(), 2u);
    }
}

TEST(EndpointText, WideStrictConverters) {
    EXPECT_EQ(WideToUtf8Strict(L"Speakers \u00fc \U0001F3A7"), "Speakers \xC3\xBC \xF0\x9F\x8E\xA7");
    EXPECT_EQ(Utf8ToWideStrict("Speakers \xC3\xBC \xF0\x9F\x8E\xA7"), L"Speakers \u00fc \U0001F3A7");
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    EXPECT_EQ(WideToUtf8Strict(lone_surrogate), "");
    EXPECT_EQ(Utf8ToWideStrict("a\xC3"), L"");
}

}  // namespace
}  // namespace pelwark
