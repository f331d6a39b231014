// The status and devices documents: every member in its order, number formats, and what
// unreadable sources give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "control_access.h"
#include "devices_document.h"
#include "fake_platform.h"
#include "status_document.h"

namespace pelwark::testing {
namespace {

// Pins the exact JSON text of the status and devices documents. Status tests fill a zeroed,
// initialised control block in SetUp, may record diagnostics or publish settings into it, then
// call BuildStatusJson with a FakePlatform. Devices tests pass a DevicesSnapshot to DevicesToJson.
// Checks compare whole documents or look for substrings, and read FakePlatform::calls to see which
// binding lookups ran. This constant is the full apo_diagnostics object expected when no block is
// open: every counter zero, every flag false except applied_bypass, which is true.
const char kDiagnosticsOfAClosedBlock[] =
    "\"apo_diagnostics\":{\"available\":false,\"initialize_attempt_count\":0,"
    "\"initialize_runtime_count\":0,\"initialize_discovery_count\":0,\"initialize_count\":0,"
    "\"lock_count\":0,\"initialize_data_size\":0,\"initialize_declared_size\":0,"
    "\"initialize_structure\":0,\"initialize_processing_mode\":0,"
    "\"initialize_for_discovery_only\":false,\"initialize_stage\":0,\"initialize_hresult\":0,"
    "\"format_negotiation_count\":0,\"input_format_negotiation_count\":0,"
    "\"output_format_negotiation_count\":0,\"get_effects_list_count\":0,"
    "\"get_controllable_effects_list_count\":0,\"get_latency_count\":0,"
    "\"get_input_channel_count_count\":0,\"last_effect_count\":0,"
    "\"last_controllable_effect_count\":0,\"last_latency_nonzero\":false,"
    "\"last_input_channel_count\":0,\"get_effects_list_succeeded\":false,"
    "\"get_controllable_effects_list_succeeded\":false,\"get_latency_succeeded\":false,"
    "\"get_input_channel_count_succeeded\":false,\"lock_attempt_count\":0,\"lock_stage\":0,"
    "\"lock_hresult\":0,\"lock_input_sample_rate\":0,\"lock_input_channels\":0,"
    "\"lock_input_valid_bits\":0,\"lock_input_container_bytes\":0,\"lock_input_format_type\":0,"
    "\"lock_output_sample_rate\":0,\"lock_output_channels\":0,\"lock_output_valid_bits\":0,"
    "\"lock_output_container_bytes\":0,\"lock_output_format_type\":0,\"sample_rate\":0,"
    "\"channels\":0,\"algorithm_requested\":false,\"pipeline_mode\":0,\"last_algorithm_error\":0,"
    "\"applied_valid\":false,\"applied_bypass\":true,\"applied_bypass_all\":false,"
    "\"applied_strength\":0,\"processing_gain_valid\":false,\"processing_gain_db\":0,"
    "\"processing_block_count\":0,\"initialized_mode_mask\":0,\"locked_mode_mask\":0,"
    "\"processed_mode_mask\":0,\"total_processed_blocks\":0,\"capture_reported\":false,"
    "\"capture_state\":0,\"capture_seconds\":0,\"capture_detail_code\":0}";

// Gives each status test a fresh control block and an untouched FakePlatform, so tests share no
// recorded state.
class StatusDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        block_ = std::make_unique<ControlBlock>();
        // Zeroes the whole block first so any field WriteInitialControlBlock does not set still
        // reads 0, not leftover heap bytes.
        std::memset(block_.get(), 0, sizeof(ControlBlock));
        WriteInitialControlBlock(block_.get());
    }
    // Uses a default RenderVolumeStatus, so the render object shows defaults unless a test calls
    // BuildStatusJson itself, as the host test does.
    std::string Build(ControlBlockView view, const std::string& endpoint = "ep") {
        return BuildStatusJson(view, RenderVolumeStatus{}, endpoint, platform_);
    }
    // Plain substring search; a part only matches if its members appear next to each other in
    // exactly that order.
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    std::unique_ptr<ControlBlock> block_;
    FakePlatform platform_;
};

TEST_F(StatusDocumentTest, ClosedBlockAndNoEndpointGiveTheDefaultsInOrder) {
    // A null block pointer is the closed case: every block-derived member falls back to its
    // default, and the empty endpoint id skips the binding lookup.
    const std::string document = Build(static_cast<ControlBlock*>(nullptr), "");
    const std::string expected =
        std::string("{\"render\":{\"available\":false,\"volume\":0,\"muted\":false,\"error_code\":0},"
                    "\"footstep\":{\"bypass\":true,\"bypass_all\":false,\"enhance_strength\":0,"
                    "\"output_trim_db\":0,\"mask_time_alpha\":0,\"mask_frequency_smooth\":0,"
                    "\"limiter_enabled\":true,\"limiter_ceiling_db\":-1,\"stereo_link\":1},"
                    "\"versions\":{\"app\":\"1.2.0\",\"algorithm\":\"unknown\"},"
                    "\"control_bridge\":\"shared_memory_v8\",\"control_bridge_available\":false,") +
        kDiagnosticsOfAClosedBlock +
        ",\"apo_host\":{\"elevated\":false,\"clsid_registered\":false,"
        "\"protected_audio_dg_disabled\":false,\"apo_dll_present\":false,\"algorithm_present\":false,"
        "\"apo_dll_path\":\"\",\"render_clsid\":\"{631D9145-CACF-44D7-861B-5D82ADD8C84F}\","
        "\"engine_library_present\":false,\"weights_file_present\":false},"
        "\"audio_engine\":{\"running\":false,\"process_id\":0,\"apo_loaded\":false,"
        "\"algorithm_loaded\":false,\"apo_module_path\":\"\",\"error_code\":0},"
        "\"apo_binding\":{\"endpoint_id\":\"\",\"bound\":false,\"fx_key_present\":false,"
        "\"error_code\":-2147024809,\"chain\":[]}}";
    EXPECT_EQ(document, expected);
    EXPECT_TRUE(platform_.calls.empty());  // no binding lookup without an endpoint
}

TEST_F(StatusDocumentTest, DiagnosticsAndSettingsFromTheBlock) {
    // The 96, 88, 4, 6 and true come back as initialize_data_size, declared_size, structure,
    // processing_mode and for_discovery_only, checked below.
    RecordInitialize(block_.get(), 96, 88, 4, 6, true);
    // Codes are stored as unsigned words but printed as signed 32-bit decimals: 0x887D0004 minus
    // 2^32 gives -2005073916.
    RecordInitializeResult(block_.get(), 6, 0x887D0004u);
    RecordLockResult(block_.get(), 8, 0x8000000Au);
    RecordAppliedSettings(block_.get(), false, true, 0.625f);
    RecordProcessingGain(block_.get(), 3.25f, 43);
    // 2^32 + 5 = 4294967301; the expected text proves the counter is printed in full 64 bits
    // rather than cut to 32.
    block_->total_processed_blocks = (uint64_t{1} << 32) + 5;
    // 0x123456789 = 4886718345, again above the 32-bit range.
    block_->lock_count = 0x123456789ull;
    AlgorithmSettings settings;
    // 128/255 is 0.50196078..., which the document writes as 0.5019608, so floats keep about seven
    // significant digits.
    settings.mask_time_alpha = 128.0f / 255.0f;
    settings.output_trim_db = -5.5f;
    ASSERT_EQ(PublishAlgorithmSettings(block_.get(), settings), kControlOk);
    // Sets bypass false and strength 0.3; these, not the applied settings, fill the footstep
    // object's bypass and enhance_strength.
    ASSERT_EQ(PublishEffectControl(block_.get(), false, false, 0.3f), kControlOk);
    // A global read by the builder; it is set only around this one Build call.
    AlgorithmVersionText = "1.10.0";

    const std::string document = Build(block_.get());
    // Restored at once after building so later tests, such as the closed-block one, still expect
    // "unknown".
    AlgorithmVersionText = "unknown";
    for (const char* part : {
             "\"footstep\":{\"bypass\":false,\"bypass_all\":false,\"enhance_strength\":0.3,"
             "\"output_trim_db\":-5.5,\"mask_time_alpha\":0.5019608,",
             "\"versions\":{\"app\":\"1.2.0\",\"algorithm\":\"1.10.0\"}",
             "\"control_bridge_available\":true,\"apo_diagnostics\":{\"available\":true,",
             "\"initialize_data_size\":96,\"initialize_declared_size\":88,\"initialize_structure\":4,"
             "\"initialize_processing_mode\":6,\"initialize_for_discovery_only\":true,"
             "\"initialize_stage\":6,\"initialize_hresult\":-2005073916,",
             "\"lock_count\":4886718345,",
             "\"lock_stage\":8,\"lock_hresult\":-2147483638,",
             "\"applied_valid\":true,\"applied_bypass\":false,\"applied_bypass_all\":true,"
             "\"applied_strength\":0.625,\"processing_gain_valid\":true,\"processing_gain_db\":3.25,"
             "\"processing_block_count\":43,",
             "\"total_processed_blocks\":4294967301,",
         }) {
        EXPECT_TRUE(Contains(document, part)) << part << "\n" << document;
    }
    // Hex literals are used above only as inputs; every number in the output must be decimal.
    EXPECT_FALSE(Contains(document, "0x"));
}

TEST_F(StatusDocumentTest, NonFiniteFloatsFromAnotherProcessAreWrittenAsZero) {
    // Only the low 32 bits of each packed word hold a float's bit pattern; the other bits set
    // below sit above them.
    const uint64_t nan_bits = 0x7FC00000u;
    const uint64_t infinity_bits = 0x7F800000u;
    block_->applied_settings = (uint64_t{1} << 63) | nan_bits;
    block_->processing_gain = (uint64_t{1} << 63) | (uint64_t{7} << 32) | infinity_bits;
    block_->effect_control = (uint64_t{1} << 32) | nan_bits;
    // The document is expected to print 0 for each non-finite float, report the control bridge
    // unavailable for this effect_control word, and contain no "nan" or "inf" text.
    const std::string document = Build(block_.get());
    EXPECT_TRUE(Contains(document, "\"enhance_strength\":0,")) << document;
    EXPECT_TRUE(Contains(document, "\"control_bridge_available\":false,"));
    EXPECT_TRUE(Contains(document, "\"applied_strength\":0,"));
    EXPECT_TRUE(Contains(document, "\"processing_gain_db\":0,"));
    EXPECT_FALSE(Contains(document, "nan"));
    EXPECT_FALSE(Contains(document, "inf"));
}

TEST_F(StatusDocumentTest, HostEngineAndBindingFromThePlatform) {
    platform_.host.elevated = true;
    platform_.host.clsid_registered = true;
    // A path alone does not make apo_dll_present true; presence is copied from the host fields, so
    // it stays false here.
    platform_.host.apo_dll_path = "C:\\Pelwark\\pelwark_windows_apo.dll";
    platform_.host.weights_file_present = true;  // the engine library beside it missing
    platform_.engine.running = true;
    platform_.engine.process_id = 4242;
    platform_.engine.apo_loaded = true;
    platform_.engine.apo_module_path = "C:\\Pelwark\\pelwark_windows_apo.dll";
    // 0x80070005 cast to int32_t is -2147024891, the value expected in audio_engine.
    platform_.engine.error_code = static_cast<int32_t>(0x80070005u);
    EndpointBindResult binding;
    binding.bound = true;
    binding.fx_key_present = true;
    binding.chain = {"{9063CBD4-3561-449D-8011-E21BBB69B9DB}", "{631D9145-CACF-44D7-861B-5D82ADD8C84F}"};
    // The id holds a quote to check escaping: it must appear as ep\"1 in the output, and binding
    // lookup must still use the raw id.
    platform_.bindings["ep\"1"] = binding;
    RenderVolumeStatus render;
    render.available = true;
    render.volume = 0.25f;
    render.muted = true;

    const std::string document = BuildStatusJson(block_.get(), render, "ep\"1", platform_);
    for (const char* part : {
             "{\"render\":{\"available\":true,\"volume\":0.25,\"muted\":true,\"error_code\":0},",
             "\"apo_host\":{\"elevated\":true,\"clsid_registered\":true,"
             "\"protected_audio_dg_disabled\":false,\"apo_dll_present\":false,"
             "\"algorithm_present\":false,\"apo_dll_path\":\"C:\\\\Pelwark\\\\pelwark_windows_apo.dll\",",
             "\"engine_library_present\":false,\"weights_file_present\":true},",
             "\"audio_engine\":{\"running\":true,\"process_id\":4242,\"apo_loaded\":true,"
             "\"algorithm_loaded\":false,\"apo_module_path\":\"C:\\\\Pelwark\\\\pelwark_windows_apo.dll\","
             "\"error_code\":-2147024891}",
             "\"apo_binding\":{\"endpoint_id\":\"ep\\\"1\",\"bound\":true,\"fx_key_present\":true,"
             "\"error_code\":0,\"chain\":[\"{9063CBD4-3561-449D-8011-E21BBB69B9DB}\","
             "\"{631D9145-CACF-44D7-861B-5D82ADD8C84F}\"]}}",
         }) {
        EXPECT_TRUE(Contains(document, part)) << part << "\n" << document;
    }
}

TEST(DevicesDocumentTest, ListsInOrderWithApoBoundOnRenderOnly) {
    FakePlatform platform;
    EndpointBindResult bound;
    bound.bound = true;
    platform.bindings["r2"] = bound;
    DevicesSnapshot snapshot;
    EndpointRecord first;
    first.id = "r1";
    first.name = "Speakers \"Main\"\x01 \xC3\x9C";
    first.is_default = true;
    first.is_selected = true;
    // Printed as 0.123457, six significant digits, while 1e-5 below is printed as 1e-05.
    first.peak = 0.123456789f;
    first.sessions = {"game.exe", "chat.exe"};
    EndpointRecord second;
    second.id = "r2";
    second.name = "r2";
    snapshot.render = {first, second};
    EndpointRecord mic;
    mic.id = "c1";
    mic.name = "Mic";
    mic.peak = 1e-5f;
    snapshot.capture = {mic};
    snapshot.default_render_endpoint_id = "r1";
    snapshot.default_capture_endpoint_id = "c1";
    snapshot.selected_render_endpoint_id = "r1";
    snapshot.selected_capture_endpoint_id = "c1";
    snapshot.error_code = static_cast<int32_t>(0x8000000Au);

    // Only render entries carry apo_bound; r1 has no bindings entry and reads false, r2 reads true
    // from its entry.
    EXPECT_EQ(DevicesToJson(snapshot, platform),
              "{\"render\":[{\"id\":\"r1\",\"name\":\"Speakers \\\"Main\\\"\\u0001 \xC3\x9C\","
              "\"is_default\":true,\"is_selected\":true,\"peak\":0.123457,"
              "\"sessions\":[\"game.exe\",\"chat.exe\"],\"apo_bound\":false},"
              "{\"id\":\"r2\",\"name\":\"r2\",\"is_default\":false,\"is_selected\":false,\"peak\":0,"
              "\"sessions\":[],\"apo_bound\":true}],"
              "\"capture\":[{\"id\":\"c1\",\"name\":\"Mic\",\"is_default\":false,\"is_selected\":false,"
              "\"peak\":1e-05,\"sessions\":[]}],"
              "\"default_render_endpoint_id\":\"r1\",\"default_capture_endpoint_id\":\"c1\","
              "\"selected_render_endpoint_id\":\"r1\",\"selected_capture_endpoint_id\":\"c1\","
              "\"error_code\":-2147483638}");
    // One binding lookup per render endpoint, in list order; capture endpoints get none.
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"binding r1", "binding r2"}));
}

TEST(DevicesDocumentTest, NoCaptureEndpoints) {
    FakePlatform platform;
    // An empty snapshot still writes every member, using empty arrays, empty ids and error_code 0.
    EXPECT_EQ(DevicesToJson(DevicesSnapshot{}, platform),
              "{\"render\":[],\"capture\":[],\"default_render_endpoint_id\":\"\","
              "\"default_capture_endpoint_id\":\"\",\"selected_render_endpoint_id\":\"\","
              "\"selected_capture_endpoint_id\":\"\",\"error_code\":0}");
}

}  // namespace
}  // namespace pelwark::testing
