#include "self_test.h"

#include <string_view>

#include "control_access.h"
#include "endpoint_binding_ids.h"
#include "json_fields.h"
#include "preset_name.h"
#include "request_gate.h"
#include "wide_text_lists.h"

namespace pelwark {

const char kSelfTestPassed[] = "Pelwark control self-test passed\n";
const char kSelfTestFailed[] = "Pelwark control self-test failed\n";

namespace {

bool JsonCases() {
    bool ok = true;
    const auto volume = JsonGetNumber("{\"volume\":0.75}", "volume");
    ok &= volume.has_value() && *volume == 0.75f;
    ok &= !JsonGetNumber("{\"volume\":2}", "missing").has_value();
    ok &= JsonGetBool("{\"muted\":true}", "muted") == std::optional<bool>(true);
    ok &= JsonGetBool("{\"bypass\":false}", "bypass") == std::optional<bool>(false);
    ok &= JsonGetString("{\"endpoint_id\":\"a\\\\b\\\"c\"}", "endpoint_id") ==
          std::optional<std::string>("a\\b\"c");
    ok &= !JsonGetString("{\"endpoint_id\":12}", "endpoint_id").has_value();
    ok &= JsonEscape("a\n\"b\\c") == "a\\n\\\"b\\\\c";
    return ok;
}

bool TokenCases(TokenGenerator generate_token) {
    bool ok = !ConstantTimeEquals("abc", "abd") && ConstantTimeEquals("abc", "abc");
    ok &= generate_token != nullptr && !generate_token().empty();
    return ok;
}

bool BindingCases() {
    const std::string clsid = RenderApoClsidString();
    bool ok = clsid == "{631D9145-CACF-44D7-861B-5D82ADD8C84F}";
    std::string guid;
    ok &= ParseRenderEndpointId("{0.0.0.00000000}.{feab839f-3407-471a-aa45-bcd41f1bb5f6}", guid) &&
          guid == "{feab839f-3407-471a-aa45-bcd41f1bb5f6}";
    ok &= !ParseRenderEndpointId("{0.0.0.00000000}.{not-a-guid}", guid);

    const TextList base = {"{9063CBD4-3561-449D-8011-E21BBB69B9DB}"};
    const TextList added = AddToListIfMissing(base, clsid);
    ok &= added.size() == 2 && added[0] == base[0] && added[1] == clsid &&
          ListContainsNoCase(added, clsid);
    ok &= AddToListIfMissing(added, clsid) == added;
    ok &= RemoveFromListNoCase(added, clsid) == base;
    ok &= ListContainsNoCase(added, "{631d9145-cacf-44d7-861b-5d82add8c84f}");
    ok &= RemoveFromListNoCase(base, clsid) == base;
    return ok;
}

void RecordLockedFormats(ControlBridge& w) {
    RecordLockInputFormat(w, 48000, 2, 32, 4, 1);
    RecordLockOutputFormat(w, 48000, 2, 32, 4, 1);
}

bool SameFormat(const StreamFormat& f) {
    return f.sample_rate == 48000 && f.channels == 2 && f.valid_bits == 32 &&
           f.container_bytes == 4 && f.format_type == 1;
}

bool Near(float value, float expected, float tolerance) {
    return value >= expected - tolerance && value <= expected + tolerance;
}

AlgorithmSettings Settings(float trim_db, float alpha, int32_t smooth, bool limiter, float ceiling_db,
                           int32_t link) {
    AlgorithmSettings settings;
    settings.output_trim_db = trim_db;
    settings.mask_time_alpha = alpha;
    settings.mask_frequency_smooth = smooth;
    settings.limiter_enabled = limiter;
    settings.limiter_ceiling_db = ceiling_db;
    settings.stereo_link = link;
    return settings;
}

bool BridgeCases(unsigned long process_id) {
    const std::wstring name = L"Local\\PelwarkSelfTest-" + std::to_wstring(process_id);
    std::string message;
    ControlBridge w;
    ControlBridge r;
    bool ok = w.Create(name, message);
    ok &= r.Open(name, message);

    EffectControl control;
    ok &= PublishEffectControl(w, false, false, 0.625f) == kControlOk;
    ok &= ReadEffectControl(r, control) && !control.bypass && !control.bypass_all &&
          control.enhance_strength == 0.625f;
    ok &= PublishEffectControl(w, false, true, 0.5f) == kControlOk;
    ok &= ReadEffectControl(r, control) && !control.bypass && control.bypass_all &&
          control.enhance_strength == 0.5f;

    RecordInitialize(w, 96, 96, 4, 1, true);
    RecordInitializeSuccess(w);
    RecordInitializeResult(w, 6, 0);
    RecordFormatNegotiation(w, 9);
    RecordLockedFormats(w);
    RecordLockResult(w, 11, 0);
    ApoDiagnostics d;
    ok &= ReadDiagnostics(r, d) && d.format_negotiation_count == 1 && d.lock_attempt_count == 0 &&
          d.lock_stage == 11 && d.lock_hresult == 0 && d.lock_input_format.sample_rate == 48000 &&
          d.lock_output_format.sample_rate == 48000 && !d.applied_valid &&
          !d.processing_gain_valid && d.total_processed_blocks == 0;

    RecordLockAttempt(w);
    RecordLockedFormats(w);
    RecordLockResult(w, 8, 0);
    RecordLock(w, 48000, 2, true, 2, 0);

    AlgorithmSettings read;
    ok &= PublishAlgorithmSettings(w, Settings(-5.5f, 0.6f, 1, true, -1.0f, 1)) == kControlOk;
    ok &= ReadAlgorithmSettings(r, read) && Near(read.output_trim_db, -5.5f, 0.05f) &&
          Near(read.limiter_ceiling_db, -1.0f, 0.05f) && Near(read.mask_time_alpha, 0.6f, 0.01f) &&
          read.mask_frequency_smooth == 1 && read.limiter_enabled && read.stereo_link == 1;
    ok &= PublishAlgorithmSettings(w, Settings(-20.0f, 0.0f, 0, false, -12.0f, 2)) == kControlOk;
    ok &= ReadAlgorithmSettings(r, read) && Near(read.output_trim_db, -20.0f, 0.05f) &&
          Near(read.limiter_ceiling_db, -12.0f, 0.05f) && read.mask_time_alpha == 0.0f &&
          read.mask_frequency_smooth == 0 && !read.limiter_enabled && read.stereo_link == 2;

    RecordAppliedSettings(w, false, true, 0.5f);
    RecordProcessingGain(w, 3.25f, 43);
    RecordModeFlag(w, 6, 0);
    RecordModeFlag(w, 6, 1);
    RecordModeFlag(w, 2, 2);
    RecordProcessedBlock(w);
    RecordProcessedBlock(w);
    d = ApoDiagnostics();
    ok &= ReadDiagnostics(r, d) && d.initialize_attempt_count == 1 && d.initialize_count == 1 &&
          d.lock_count == 1 && d.initialize_data_size == 96 && d.initialize_declared_size == 96 &&
          d.initialize_structure == 4 && d.initialize_processing_mode == 1 &&
          d.initialize_for_discovery_only && d.initialize_stage == 6 && d.initialize_hresult == 0 &&
          d.format_negotiation_count == 1 && d.lock_attempt_count == 1 && d.lock_stage == 8 &&
          d.lock_hresult == 0 && SameFormat(d.lock_input_format) &&
          SameFormat(d.lock_output_format) && d.sample_rate == 48000 && d.channels == 2 &&
          d.algorithm_requested && d.pipeline_mode == 2 && d.last_algorithm_error == 0 &&
          d.applied_valid && !d.applied_bypass && d.applied_bypass_all &&
          d.applied_strength == 0.5f && d.processing_gain_valid && d.processing_gain_db == 3.25f &&
          d.processing_block_count == 43 && d.initialized_mode_mask == 0x40 &&
          d.locked_mode_mask == 0x40 && d.processed_mode_mask == 0x04 &&
          d.total_processed_blocks == 2;

    r.Close();
    w.Close();
    return ok;
}

bool PresetNameCases() {
    bool ok = true;
    for (const std::string_view name :
         {std::string_view("normal"), std::string_view("with-dash_1"), std::string_view("with space"),
          std::string_view("\xE4\xB8\xAD\xE6\x96\x87")}) {
        ok &= IsValidPresetName(name);
    }
    ok &= IsValidPresetName(std::string(64, 'a'));
    for (const std::string_view name :
         {"", ".", "..", "../escape", "..\\escape", "with/slash", "with\\slash", "with:colon",
          "with*star", "with?query", "trailing.", "trailing ", " leading", "with\"quote", "with<gt",
          "with|pipe"}) {
        ok &= !IsValidPresetName(name);
    }
    ok &= !IsValidPresetName(std::string(65, 'a'));
    return ok;
}

}  // namespace

bool RunSelfTestCases(TokenGenerator generate_token, unsigned long process_id) {
    bool ok = JsonCases();
    ok &= TokenCases(generate_token);
    ok &= BindingCases();
    ok &= BridgeCases(process_id);
    ok &= PresetNameCases();
    return ok;
}

}  // namespace pelwark
