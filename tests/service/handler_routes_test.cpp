// Every route: member checks in order with their messages, what is written, and that a refused
// request changes nothing.
#include <functional>
#include <sstream>

#include "capture_export.h"
#include "eq_json.h"
#include "handler_fixture.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark::testing {
namespace {

const std::string kOk = "{\"ok\":true}";

struct BodyCase {
    std::string body;
    int status;
    std::string message;  // for errors
};

// Runs each refused case and checks that the block stayed as it was.
void ExpectRefused(const std::function<Response(const std::string&)>& call,
                   const std::function<std::vector<unsigned char>()>& bytes,
                   const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        const auto before = bytes();
        const Response response = call(c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(response.body, ErrorBody(c.message)) << c.body;
        EXPECT_EQ(bytes(), before) << c.body;
    }
}

// --- status and devices ---

TEST_F(HandlerTest, StatusReadsTheSelectedEndpoint) {
    selection_.render = L"r1";
    platform_.volume_status.available = true;
    platform_.volume_status.volume = 0.5f;
    const Response response = Call("GET", "/api/v1/status");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.body.rfind("{\"render\":{\"available\":true,\"volume\":0.5,", 0), 0u);
    EXPECT_NE(response.body.find("\"apo_binding\":{\"endpoint_id\":\"r1\""), std::string::npos);
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{"read volume r1", "binding r1"}));
}

TEST_F(HandlerTest, DevicesDocument) {
    platform_.devices.default_render_endpoint_id = "r1";
    const Response response = Call("GET", "/api/v1/devices");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(response.body.find("\"default_render_endpoint_id\":\"r1\""), std::string::npos);
}

// --- algorithm settings ---

TEST_F(HandlerTest, AlgorithmOverlaysGivenMembersOnTheCurrentSettings) {
    AlgorithmSettings current;
    current.output_trim_db = -3.0f;
    current.stereo_link = 2;
    ASSERT_EQ(PublishAlgorithmSettings(bridge_, current), kControlOk);

    struct Case {
        std::string body;
        void (*check)(const AlgorithmSettings&);
    };
    const std::vector<Case> cases = {
        {"{}", [](const AlgorithmSettings& s) {
             EXPECT_FLOAT_EQ(s.output_trim_db, -3.0f);
             EXPECT_EQ(s.stereo_link, 2);
             EXPECT_TRUE(s.limiter_enabled);
         }},
        {"{\"stereo_link\":1.5}", [](const AlgorithmSettings& s) { EXPECT_EQ(s.stereo_link, 1); }},
        {"{\"mask_frequency_smooth\":0.5}",
         [](const AlgorithmSettings& s) { EXPECT_EQ(s.mask_frequency_smooth, 0); }},
        {"{\"limiter_ceiling_db\":-12,\"output_trim_db\":20}", [](const AlgorithmSettings& s) {
             EXPECT_FLOAT_EQ(s.limiter_ceiling_db, -12.0f);
             EXPECT_FLOAT_EQ(s.output_trim_db, 20.0f);
         }},
        {"{\"output_trim_db\":\"5\"}",
         [](const AlgorithmSettings& s) { EXPECT_FLOAT_EQ(s.output_trim_db, 20.0f); }},
        {"{\"limiter_enabled\":false,\"mask_time_alpha\":0.95}", [](const AlgorithmSettings& s) {
             EXPECT_FALSE(s.limiter_enabled);
             EXPECT_NEAR(s.mask_time_alpha, 0.95f, 0.005f);
         }},
        {"{\"limiter_enabled\":\"yes\",\"mask_frequency_smooth\":1}", [](const AlgorithmSettings& s) {
             EXPECT_FALSE(s.limiter_enabled);
             EXPECT_EQ(s.mask_frequency_smooth, 1);
         }},
    };
    for (const Case& c : cases) {
        const Response response = Call("PUT", "/api/v1/render/effects/algorithm", c.body);
        EXPECT_EQ(response.status, 200) << c.body;
        EXPECT_EQ(response.body, kOk);
        EXPECT_EQ(response.Header("Content-Type"), "application/json");
        AlgorithmSettings stored;
        ASSERT_TRUE(ReadAlgorithmSettings(bridge_, stored));
        c.check(stored);
    }
}

TEST_F(HandlerTest, AlgorithmRefusalsInCheckOrder) {
    ExpectRefused(
        [&](const std::string& b) { return Call("PUT", "/api/v1/render/effects/algorithm", b); },
        [&] { return BlockBytes(); },
        {
            {"{\"stereo_link\":9,\"output_trim_db\":99}", 400, "output_trim_db must be between -60 and 20"},
            {"{\"output_trim_db\":-60.5}", 400, "output_trim_db must be between -60 and 20"},
            {"{\"stereo_link\":9,\"mask_time_alpha\":0.96}", 400, "mask_time_alpha must be between 0 and 0.95"},
            {"{\"stereo_link\":9,\"mask_frequency_smooth\":2}", 400, "mask_frequency_smooth must be 0 or 1"},
            {"{\"stereo_link\":9,\"limiter_ceiling_db\":0.5}", 400, "limiter_ceiling_db must be between -12 and 0"},
            {"{\"stereo_link\":3}", 400, "stereo_link must be 0, 1 or 2"},
            {"{\"stereo_link\":-1}", 400, "stereo_link must be 0, 1 or 2"},
        });
}

TEST_F(HandlerTest, WritersAnswer503WhenTheBlockIsClosed) {
    CloseBridge();
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"/api/v1/render/effects/algorithm", "{}"},
        {"/api/v1/render/effects/eq", EqBody()},
        {"/api/v1/render/effects/footstep", "{\"bypass\":true,\"enhance_strength\":0}"},
    };
    for (const auto& [path, body] : requests) {
        const Response response = Call("PUT", path, body);
        EXPECT_EQ(response.status, 503) << path;
        EXPECT_EQ(response.reason, "Service Unavailable");
        EXPECT_EQ(response.body, ErrorBody("shared control bridge update failed")) << path;
    }
    const Response capture = Call("POST", "/api/v1/debug/capture", "{\"action\":\"start\"}");
    EXPECT_EQ(capture.status, 503);
    EXPECT_EQ(capture.body, ErrorBody("shared control bridge update failed"));
}

// --- EQ ---

TEST_F(HandlerTest, EqWriteKeepsTheBlocksBypassAndFadeWhenOmitted) {
    EqSettings start;
    start.bypass = false;
    start.fade_ms = 50.0f;
    ASSERT_EQ(PublishEq(bridge_, start), kControlOk);
    EqSettings before;
    ASSERT_TRUE(ReadEq(bridge_, before));

    const Response response = Call("PUT", "/api/v1/render/effects/eq", EqBody("", -4.5f));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, kOk);
    EqSettings after;
    ASSERT_TRUE(ReadEq(bridge_, after));
    EXPECT_GT(after.generation, before.generation);
    EXPECT_FALSE(after.bypass);
    EXPECT_FLOAT_EQ(after.fade_ms, 50.0f);
    EXPECT_FLOAT_EQ(after.bands[14].gain_db, -4.5f);
    EXPECT_EQ(after.bands[0].type, 1u);

    const Response read = Call("GET", "/api/v1/render/effects/eq");
    std::ostringstream expected;
    EqToJson(expected, after);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(read.body, expected.str());
}

TEST_F(HandlerTest, EqWriteRefusedWithTheParsersMessage) {
    const auto before = BlockBytes();
    const Response response = Call("PUT", "/api/v1/render/effects/eq", "{\"bypass\":true}");
    EXPECT_EQ(response.status, 400);
    EqSettings probe;
    std::string message;
    ASSERT_FALSE(ParseEqRequest("{\"bypass\":true}", probe, message));
    EXPECT_EQ(response.body, ErrorBody(message));
    EXPECT_EQ(BlockBytes(), before);
}

TEST_F(HandlerTest, EqReadOfAClosedBlockShowsTheDefaults) {
    CloseBridge();
    std::ostringstream expected;
    EqToJson(expected, EqSettings());
    EXPECT_EQ(Call("GET", "/api/v1/render/effects/eq").body, expected.str());
}

// --- presets ---

std::wstring PresetPath(const std::wstring& name) { return L"D:\\presets\\" + name + L".json"; }

TEST_F(HandlerTest, PresetListOfAMissingDirectoryIsEmpty) {
    const Response response = Call("GET", "/api/v1/eq/presets");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"presets\":[]}");
}

TEST_F(HandlerTest, PresetPutStoresDefaultsNotTheBlockAndLeavesTheBlockAlone) {
    EqSettings start;
    start.bypass = false;
    start.fade_ms = 70.0f;
    ASSERT_EQ(PublishEq(bridge_, start), kControlOk);
    const auto before = BlockBytes();

    for (const char* path : {"/api/v1/eq/presets/My%20Preset", "/api/v1/eq/presets/My+Preset"}) {
        platform_.files.entries.clear();
        const Response response = Call("PUT", path, EqBody());
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, kOk);
        const auto stored = platform_.files.entries.find(PresetPath(L"My Preset"));
        ASSERT_NE(stored, platform_.files.entries.end()) << path;
        EXPECT_EQ(stored->second.bytes.rfind("{\"bypass\":true,\"fade_ms\":20,", 0), 0u);
    }
    EXPECT_EQ(BlockBytes(), before);

    const Response listed = Call("GET", "/api/v1/eq/presets");
    EXPECT_EQ(listed.body, "{\"presets\":[\"My Preset\"]}");
    const Response read = Call("GET", "/api/v1/eq/presets/My%20Preset");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(read.body, platform_.files.entries[PresetPath(L"My Preset")].bytes);
}

TEST_F(HandlerTest, PresetItemAnswers) {
    platform_.files.directories.insert(L"D:\\presets");
    platform_.files.AddFile(PresetPath(L"keep"), EqBody("\"bypass\":false,"));
    platform_.files.AddFile(PresetPath(L"stuck"), EqBody());
    platform_.files.entries[PresetPath(L"stuck")].remove_fails = true;

    struct Case {
        std::string method, path, body;
        int status;
        std::string response_body;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/v1/eq/presets/", "", 404, ErrorBody("route not found")},
        {"POST", "/api/v1/eq/presets", "", 404, ErrorBody("route not found")},
        {"GET", "/api/v1/eq/presetsX", "", 404, ErrorBody("route not found")},
        {"DELETE", "/api/v1/eq/presets", "", 404, ErrorBody("route not found")},
        {"GET", "/api/v1/eq/presets/%2E%2E%2Fx", "", 400,
         ErrorBody("preset name may contain letters, digits, spaces, - and _ only")},
        {"PATCH", "/api/v1/eq/presets/%2E%2E%2Fx", "", 400,
         ErrorBody("preset name may contain letters, digits, spaces, - and _ only")},
        {"PATCH", "/api/v1/eq/presets/keep", "", 405, ErrorBody("unsupported method")},
        {"GET", "/api/v1/eq/presets/missing", "", 404, ErrorBody("no such preset")},
        {"DELETE", "/api/v1/eq/presets/missing", "", 404, ErrorBody("no such preset")},
        {"DELETE", "/api/v1/eq/presets/stuck", "", 500, ErrorBody("cannot delete the preset file")},
        {"PUT", "/api/v1/eq/presets/bad", "{\"bands\":[]}", 400, ""},  // parser's message
        {"GET", "/api/v1/eq/presets/keep", "", 200, EqBody("\"bypass\":false,")},
        {"DELETE", "/api/v1/eq/presets/keep", "", 200, kOk},
        {"GET", "/api/v1/eq/presets/keep", "", 404, ErrorBody("no such preset")},
    };
    for (const Case& c : cases) {
        const Response response = Call(c.method, c.path, c.body);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
        if (!c.response_body.empty()) {
            EXPECT_EQ(response.body, c.response_body) << c.method << " " << c.path;
        }
    }
    EXPECT_EQ(platform_.files.entries.count(PresetPath(L"bad")), 0u);
}

TEST_F(HandlerTest, PresetWriteFailureIs500) {
    platform_.files.fail_replace = true;
    const Response response = Call("PUT", "/api/v1/eq/presets/new", EqBody());
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.reason, "Internal Server Error");
    EXPECT_EQ(response.body, ErrorBody("cannot write the preset file"));
}

// --- capture ---

std::wstring CapturePath(size_t index) {
    return JoinWindowsPath(L"D:\\caps", Utf8ToWide(kCaptureFileNames[index]));
}

struct PostedCommand {
    uint64_t sequence = 0;
    uint32_t action = 0;
    uint32_t seconds = 0;
};

PostedCommand Posted(ControlBlockView view) {
    PostedCommand command;
    ReadCaptureCommand(view, command.sequence, command.action, command.seconds);
    return command;
}

// The audio engine runs with the effect loaded, so an export has a taker.
void LoadTheEffect(FakePlatform& platform) {
    platform.engine.running = true;
    platform.engine.process_id = 4242;
    platform.engine.apo_loaded = true;
}

std::wstring SetAsidePath(size_t index) { return CapturePath(index) + L".previous"; }

// Four files in the capture directory, under their own names or set aside.
void AddExport(FakeServiceFiles& files, const std::string& bytes, bool set_aside = false) {
    for (size_t i = 0; i < 4; ++i) files.AddFile(set_aside ? SetAsidePath(i) : CapturePath(i), bytes + std::to_string(i));
}

// Which of the four files are there: 'c' under its own name, 'p' set aside, 'b' both, '-' neither.
std::string Placement(const FakeServiceFiles& files) {
    std::string placement;
    for (size_t i = 0; i < 4; ++i) {
        const bool own = files.entries.count(CapturePath(i)) != 0;
        const bool aside = files.entries.count(SetAsidePath(i)) != 0;
        placement += own && aside ? 'b' : own ? 'c' : aside ? 'p' : '-';
    }
    return placement;
}

TEST_F(HandlerTest, CaptureCommandsArePostedWithTheirSeconds) {
    LoadTheEffect(platform_);
    const Response start = Call("POST", "/api/v1/debug/capture", "{\"action\":\"start\"}");
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.body, "{\"ok\":true,\"applies_within_seconds\":1}");
    EXPECT_EQ(start.Header("Content-Type"), "application/json");
    PostedCommand command = Posted(bridge_);
    EXPECT_EQ(command.action, 1u);
    EXPECT_EQ(command.seconds, 120u);

    // The export on offer is set aside, so ready stays false until the new files are there.
    AddExport(platform_.files, "old");
    const uint64_t sequence = command.sequence;
    EXPECT_EQ(Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\",\"seconds\":299.9}").status, 200);
    command = Posted(bridge_);
    EXPECT_EQ(command.action, 3u);
    EXPECT_EQ(command.seconds, 299u);
    EXPECT_GT(command.sequence, sequence);
    EXPECT_EQ(Placement(platform_.files), "pppp");
    EXPECT_EQ(platform_.files.entries[SetAsidePath(2)].bytes, "old2");
    EXPECT_EQ(Call("GET", "/api/v1/debug/capture/ready").body,
              "{\"ready\":false,\"bytes\":0,\"written_unix_seconds\":0}");

    // Start and stop need no effect to be posted.
    platform_.engine = AudioEngineStatus{};
    EXPECT_EQ(Call("POST", "/api/v1/debug/capture", "{\"seconds\":1,\"action\":\"stop\"}").status, 200);
    command = Posted(bridge_);
    EXPECT_EQ(command.action, 2u);
    EXPECT_EQ(command.seconds, 1u);
}

TEST_F(HandlerTest, CaptureRefusals) {
    LoadTheEffect(platform_);
    AddExport(platform_.files, "old");
    ExpectRefused(
        [&](const std::string& b) { return Call("POST", "/api/v1/debug/capture", b); },
        [&] { return BlockBytes(); },
        {
            {"{\"action\":\"START\"}", 400, "action must be start, stop or export"},
            {"{\"seconds\":0}", 400, "action must be start, stop or export"},
            {"{\"action\":3}", 400, "action must be start, stop or export"},
            {"{\"action\":\"stop\",\"seconds\":0}", 400, "seconds must be between 1 and 300"},
            {"{\"action\":\"export\",\"seconds\":300.9}", 400, "seconds must be between 1 and 300"},
        });
    EXPECT_EQ(Placement(platform_.files), "cccc");  // the refused export touched nothing
}

// An export that no effect is there to write is refused before any file is touched or any
// command posted: the export on offer stays ready.
TEST_F(HandlerTest, AnExportWithoutAnEffectIsRefusedAndKeepsTheExportOnOffer) {
    const std::string not_loaded =
        "nothing was exported: the effect is not loaded in the audio engine, so nothing can write an export";
    const std::string no_engine =
        "nothing was exported: the Windows audio engine is not running, so no effect can write an export";
    const std::string kept = "; the export that was ready is kept";
    AudioEngineStatus unloaded;  // running, the effect's library not among its modules
    unloaded.running = true;
    unloaded.process_id = 4242;
    unloaded.algorithm_loaded = true;
    const struct {
        AudioEngineStatus engine;
        bool export_on_offer;
        std::string message;
    } cases[] = {
        {unloaded, true, not_loaded + kept},
        {AudioEngineStatus{}, true, no_engine + kept},
        {unloaded, false, not_loaded},
    };
    for (const auto& c : cases) {
        platform_.files.entries.clear();
        if (c.export_on_offer) AddExport(platform_.files, "old");
        platform_.engine = c.engine;
        const auto before = BlockBytes();
        const Response response = Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}");
        EXPECT_EQ(response.status, 503) << c.message;
        EXPECT_EQ(response.reason, "Service Unavailable");
        EXPECT_EQ(response.body, ErrorBody(c.message));
        EXPECT_EQ(BlockBytes(), before) << c.message;
        EXPECT_EQ(Placement(platform_.files), c.export_on_offer ? "cccc" : "----") << c.message;
    }

    // An export set aside for an earlier one that no effect carried out (the engine restarted
    // before it took the command) comes back.
    platform_.files.entries.clear();
    AddExport(platform_.files, "old", true);
    platform_.engine = unloaded;
    EXPECT_EQ(Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}").body,
              ErrorBody(not_loaded + kept));
    EXPECT_EQ(Placement(platform_.files), "cccc");
    EXPECT_EQ(platform_.files.entries[CapturePath(1)].bytes, "old1");

    // When the engine's modules cannot be read, nothing says that no effect is there.
    platform_.engine.error_code = static_cast<int32_t>(0x80070005);
    EXPECT_EQ(Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}").status, 200);
    EXPECT_EQ(Posted(bridge_).action, 3u);
    EXPECT_EQ(Placement(platform_.files), "pppp");
}

// The export on offer goes aside whole or not at all, and comes back when the export cannot be
// posted; less than a complete export is deleted as before, beside an earlier set aside.
TEST_F(HandlerTest, TheExportOnOfferIsSetAsideWholeOrKept) {
    LoadTheEffect(platform_);
    AddExport(platform_.files, "old");
    platform_.files.entries[CapturePath(2)].rename_fails = true;  // held open without delete sharing
    auto before = BlockBytes();
    Response response = Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, ErrorBody("nothing was exported: capture-3-algorithm-out.wav of the export that was "
                                       "ready could not be set aside, so that export is kept"));
    EXPECT_EQ(BlockBytes(), before);
    EXPECT_EQ(Placement(platform_.files), "cccc");
    platform_.files.entries[CapturePath(2)].rename_fails = false;

    // With the files set aside and then the command refused by the closed block: back they come.
    const auto open_bridge = bridge_;
    CloseBridge();
    response = Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, ErrorBody("shared control bridge update failed"));
    EXPECT_EQ(Placement(platform_.files), "cccc");
    bridge_ = open_bridge;

    // Three files are no export: they go, and an export set aside earlier is left for the effect.
    platform_.files.entries.clear();
    AddExport(platform_.files, "older", true);
    for (size_t i = 0; i < 3; ++i) platform_.files.AddFile(CapturePath(i), "partial");
    EXPECT_EQ(Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}").status, 200);
    EXPECT_EQ(Placement(platform_.files), "pppp");
    EXPECT_EQ(platform_.files.entries[SetAsidePath(0)].bytes, "older0");

    // A file that cannot be deleted keeps the export from being posted.
    platform_.files.AddFile(CapturePath(0), "partial");
    platform_.files.entries[CapturePath(0)].remove_fails = true;
    before = BlockBytes();
    response = Call("POST", "/api/v1/debug/capture", "{\"action\":\"export\"}");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, ErrorBody("cannot delete the previous capture file: capture-1-host-in.wav"));
    EXPECT_EQ(BlockBytes(), before);
}

TEST_F(HandlerTest, CaptureReadinessAndDownload) {
    Response ready = Call("GET", "/api/v1/debug/capture/ready");
    EXPECT_EQ(ready.body, "{\"ready\":false,\"bytes\":0,\"written_unix_seconds\":0}");
    Response download = Call("GET", "/api/v1/debug/capture/download");
    EXPECT_EQ(download.status, 404);
    EXPECT_EQ(download.body, ErrorBody("no exported capture found -- export first"));

    // The time of an export is that of its newest file, and only a complete export has one.
    const char* contents[4] = {"12345", "123", "1", "1"};
    const int64_t written[4] = {1765631100, 1765631109, 1765631101, 1765631100};
    for (size_t i = 0; i < 2; ++i) {
        platform_.files.AddFile(CapturePath(i), contents[i]);
        platform_.files.entries[CapturePath(i)].write_time = written[i];
    }
    ready = Call("GET", "/api/v1/debug/capture/ready");
    EXPECT_EQ(ready.body, "{\"ready\":false,\"bytes\":8,\"written_unix_seconds\":0}");
    EXPECT_EQ(ready.Header("Content-Type"), "application/json; charset=utf-8");

    for (size_t i = 2; i < 4; ++i) {
        platform_.files.AddFile(CapturePath(i), contents[i]);
        platform_.files.entries[CapturePath(i)].write_time = written[i];
    }
    EXPECT_EQ(Call("GET", "/api/v1/debug/capture/ready").body,
              "{\"ready\":true,\"bytes\":10,\"written_unix_seconds\":1765631109}");
    platform_.files.entries[CapturePath(3)].write_time = -1;  // unreadable: no time is claimed
    EXPECT_EQ(Call("GET", "/api/v1/debug/capture/ready").body,
              "{\"ready\":true,\"bytes\":10,\"written_unix_seconds\":0}");
    download = Call("GET", "/api/v1/debug/capture/download");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body.compare(0, 4, "PK\x03\x04"), 0);
    EXPECT_EQ(download.headers.count("Content-Security-Policy"), 0u);

    // While every download the service allows is going out, the next is told so at once,
    // without a file opened.
    refuse_streams_ = true;
    const int opened = platform_.files.open_count;
    download = Call("GET", "/api/v1/debug/capture/download");
    EXPECT_EQ(download.status, 503);
    EXPECT_EQ(download.reason, "Service Unavailable");
    EXPECT_EQ(download.body, ErrorBody("other capture downloads are in progress -- try again when "
                                       "one of them has finished"));
    EXPECT_EQ(platform_.files.open_count, opened);
    refuse_streams_ = false;

    platform_.files.entries[CapturePath(1)].cannot_open = true;
    download = Call("GET", "/api/v1/debug/capture/download");
    EXPECT_EQ(download.status, 500);
}

// --- devices, selection, volume, mute ---

TEST_F(HandlerTest, EndpointSelection) {
    const std::vector<BodyCase> refused = {
        {"{\"endpoint_id\":\"\"}", 400, "endpoint_id must be a non-empty string"},
        {"{}", 400, "endpoint_id must be a non-empty string"},
        {"{\"endpoint_id\":7}", 400, "endpoint_id must be a non-empty string"},
    };
    for (const BodyCase& c : refused) {
        const Response response = Call("PUT", "/api/v1/devices/render", c.body);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, ErrorBody(c.message));
    }
    EXPECT_TRUE(platform_.calls.empty());

    platform_.select_result = static_cast<int32_t>(0x80070490u);
    Response response = Call("PUT", "/api/v1/devices/render", "{\"endpoint_id\":\"capture-id\"}");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, ErrorBody("active endpoint not found for this direction"));
    platform_.select_result = static_cast<int32_t>(0x80004005u);
    response = Call("PUT", "/api/v1/devices/capture", "{\"endpoint_id\":\"x\"}");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, ErrorBody("Windows endpoint selection failed"));
    EXPECT_TRUE(selection_.render.empty());
    EXPECT_TRUE(selection_.capture.empty());

    platform_.select_result = 0;
    EXPECT_EQ(Call("PUT", "/api/v1/devices/render", "{\"endpoint_id\":\"r1\"}").body, kOk);
    EXPECT_EQ(Call("PUT", "/api/v1/devices/capture", "{\"endpoint_id\":\"c1\"}").body, kOk);
    EXPECT_EQ(selection_.render, L"r1");
    EXPECT_EQ(selection_.capture, L"c1");
}

TEST_F(HandlerTest, VolumeAndMuteAddressTheSelectedEndpoint) {
    selection_.render = L"r1";
    platform_.volume_status.available = true;
    EXPECT_EQ(Call("PUT", "/api/v1/render/volume", "{\"volume\":1}").body, kOk);
    EXPECT_EQ(Call("PUT", "/api/v1/render/volume", "{\"volume\":0}").body, kOk);
    EXPECT_EQ(Call("PUT", "/api/v1/render/mute", "{\"muted\":true}").body, kOk);
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{"volume r1 1.000000", "volume r1 0.000000",
                                                         "mute r1 on", "read volume r1"}));
    platform_.calls.clear();

    for (const char* body : {"{\"volume\":1.01}", "{\"volume\":-0.01}", "{\"volume\":\"1\"}", "{}"}) {
        const Response response = Call("PUT", "/api/v1/render/volume", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(response.body, ErrorBody("volume must be between 0 and 1")) << body;
    }
    for (const char* body : {"{\"muted\":\"true\"}", "{\"muted\":1}", "{}"}) {
        const Response response = Call("PUT", "/api/v1/render/mute", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(response.body, ErrorBody("muted must be a boolean")) << body;
    }
    EXPECT_TRUE(platform_.calls.empty());

    platform_.volume_result = static_cast<int32_t>(0x80004005u);
    platform_.mute_result = static_cast<int32_t>(0x80004005u);
    EXPECT_EQ(Call("PUT", "/api/v1/render/volume", "{\"volume\":0.5}").body,
              ErrorBody("Windows endpoint volume update failed"));
    EXPECT_EQ(Call("PUT", "/api/v1/render/mute", "{\"muted\":false}").body,
              ErrorBody("Windows endpoint mute update failed"));
}

TEST_F(HandlerTest, MuteThatWindowsDidNotKeepFails) {
    // Accepted by SetMute but read back otherwise, or not readable: never a silent success.
    platform_.mute_sticks = false;
    platform_.volume_status.available = true;
    Response response = Call("PUT", "/api/v1/render/mute", "{\"muted\":true}");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, ErrorBody("Windows endpoint mute update failed"));
    EXPECT_EQ(Call("PUT", "/api/v1/render/mute", "{\"muted\":false}").body, kOk);

    platform_.mute_sticks = true;
    platform_.volume_status = RenderVolumeStatus{};  // available false
    platform_.volume_status.error_code = static_cast<int32_t>(0x80004005u);
    response = Call("PUT", "/api/v1/render/mute", "{\"muted\":true}");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, ErrorBody("Windows endpoint mute update failed"));
}

// --- binding ---

TEST_F(HandlerTest, BindDefaultsToTheResolvedEndpointAndRestarts) {
    const Response response = Call("POST", "/api/v1/render/apo", "{\"attach\":true}");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.body, std::string("{\"ok\":true,\"bound\":true,\"endpoint_id\":\"") +
                                 kDefaultRender +
                                 "\",\"detail\":\"endpoint bound\",\"audio_restarted\":true,"
                                 "\"audio_restart_error\":0,\"audio_restart_detail\":\"audio stack restarted\"}");
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{std::string("bind ") + kDefaultRender, "restart",
                                                         std::string("binding ") + kDefaultRender}));
}

TEST_F(HandlerTest, BindVariants) {
    const std::string other = "{0.0.0.00000000}.{11111111-2222-3333-4444-555555555555}";
    // restart_audio false: no restart.
    Response response =
        Call("POST", "/api/v1/render/apo", "{\"attach\":true,\"restart_audio\":false,\"endpoint_id\":\"" + other + "\"}");
    EXPECT_EQ(response.body, "{\"ok\":true,\"bound\":true,\"endpoint_id\":\"" + other +
                                 "\",\"detail\":\"endpoint bound\",\"audio_restarted\":false,"
                                 "\"audio_restart_error\":0,\"audio_restart_detail\":\"\"}");
    EXPECT_EQ(platform_.calls, (std::vector<std::string>{"bind " + other, "binding " + other}));

    // restart_audio as a string counts as absent; an empty endpoint_id falls back to the default;
    // a failed restart keeps the binding and answers 200.
    platform_.calls.clear();
    platform_.restart_result = static_cast<int32_t>(0x80070005u);
    platform_.restart_message = "Audiosrv could not be opened (run the control service elevated)";
    response = Call("POST", "/api/v1/render/apo", "{\"attach\":false,\"endpoint_id\":\"\",\"restart_audio\":\"no\"}");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string("{\"ok\":true,\"bound\":false,\"endpoint_id\":\"") + kDefaultRender +
                                 "\",\"detail\":\"endpoint bound\",\"audio_restarted\":false,"
                                 "\"audio_restart_error\":-2147024891,\"audio_restart_detail\":"
                                 "\"Audiosrv could not be opened (run the control service elevated)\"}");
    EXPECT_EQ(platform_.calls[0], std::string("unbind ") + kDefaultRender);
    EXPECT_EQ(platform_.calls[1], "restart");

    // The binder's failure is a 503 with its message, and nothing is restarted.
    platform_.calls.clear();
    platform_.bind_result = static_cast<int32_t>(0x80070005u);
    platform_.bind_message = "the endpoint FxProperties key could not be opened for writing (run the control service elevated)";
    response = Call("POST", "/api/v1/render/apo", "{\"attach\":true}");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, ErrorBody(platform_.bind_message));
    EXPECT_EQ(platform_.calls.size(), 1u);
}

TEST_F(HandlerTest, BindRefusals) {
    const std::vector<BodyCase> cases = {
        {"{\"attach\":\"true\"}", 400, "attach must be a boolean"},
        {"{}", 400, "attach must be a boolean"},
        {"{\"attach\":true,\"endpoint_id\":\"{0.0.0.00000000}\"}", 400,
         "endpoint_id must be a render endpoint identifier"},
        {"{\"attach\":true,\"endpoint_id\":\"{0.0.0.00000000}.{not-a-guid}\"}", 400,
         "endpoint_id must be a render endpoint identifier"},
    };
    for (const BodyCase& c : cases) {
        const Response response = Call("POST", "/api/v1/render/apo", c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(response.body, ErrorBody(c.message)) << c.body;
    }
    platform_.default_render_id.clear();
    EXPECT_EQ(Call("POST", "/api/v1/render/apo", "{\"attach\":true}").body,
              ErrorBody("no render endpoint is selected"));
    EXPECT_TRUE(platform_.calls.empty());
}

// --- footstep ---

TEST_F(HandlerTest, FootstepWritesTheWholeControlWord) {
    struct Case {
        std::string body;
        bool bypass, bypass_all;
        float strength;
    };
    const std::vector<Case> cases = {
        {"{\"bypass\":false,\"enhance_strength\":0.5}", false, false, 0.5f},
        {"{\"bypass\":true,\"enhance_strength\":1,\"bypass_all\":true}", true, true, 1.0f},
        {"{\"bypass\":false,\"enhance_strength\":0,\"bypass_all\":\"yes\"}", false, false, 0.0f},
    };
    for (const Case& c : cases) {
        const Response response = Call("PUT", "/api/v1/render/effects/footstep", c.body);
        EXPECT_EQ(response.status, 200) << c.body;
        EXPECT_EQ(response.body, kOk);
        EffectControl control;
        ASSERT_TRUE(ReadEffectControl(bridge_, control));
        EXPECT_EQ(control.bypass, c.bypass) << c.body;
        EXPECT_EQ(control.bypass_all, c.bypass_all) << c.body;
        EXPECT_EQ(control.enhance_strength, c.strength) << c.body;
    }
    const std::string message = "bypass and enhance_strength (0..1) are required";
    ExpectRefused(
        [&](const std::string& b) { return Call("PUT", "/api/v1/render/effects/footstep", b); },
        [&] { return BlockBytes(); },
        {
            {"{\"enhance_strength\":0.5}", 400, message},
            {"{\"bypass\":true}", 400, message},
            {"{\"bypass\":true,\"enhance_strength\":1.01}", 400, message},
            {"{\"bypass\":true,\"enhance_strength\":-0.01}", 400, message},
            {"{\"bypass\":\"true\",\"enhance_strength\":0.5}", 400, message},
        });
}

}  // namespace
}  // namespace pelwark::testing
