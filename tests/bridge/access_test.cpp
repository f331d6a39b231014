// Readers and writers on a heap copy of the block: initial contents, the service writers' checks,
// the EQ sequence protocol and the effect-side diagnostics as ReadDiagnostics unpacks them.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "control_access.h"

namespace pelwark {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ControlAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(block_.get(), 0xA5, sizeof(ControlBlock));  // creator must overwrite every word
    WriteInitialControlBlock(block_.get());
  }
  ControlBlock* block() { return block_.get(); }

  std::unique_ptr<ControlBlock> block_ = std::make_unique<ControlBlock>();
};

TEST_F(ControlAccess, CreatorWritesTheDefaults) {
  const ControlBlock& b = *block();
  EXPECT_EQ(b.magic, kControlBlockMagic);
  EXPECT_EQ(std::memcmp(&b.magic, "PWC1", 4), 0);
  EXPECT_EQ(b.layout_version, 8u);
  EXPECT_EQ(b.block_size, 576u);
  EXPECT_EQ(b.effect_control, 0x0000000100000000ull);
  EXPECT_EQ(b.algorithm_settings, 0x0000FFF600060001ull);
  EXPECT_EQ(b.eq_header, 0x000000C800000001ull);
  EXPECT_EQ(b.eq_sequence, 0u);
  EXPECT_EQ(b.eq_generation, 0u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&b);
  for (size_t offset = 24; offset < 184; ++offset) EXPECT_EQ(bytes[offset], 0) << "offset " << offset;
  for (uint32_t i = 0; i < kControlEqBandCount; ++i) {
    EXPECT_EQ(b.eq_bands[i].type, 0u);
    EXPECT_EQ(b.eq_bands[i].freq_hz, DefaultBandFrequency(i));
    EXPECT_EQ(b.eq_bands[i].gain_db, 0.0f);
    EXPECT_EQ(b.eq_bands[i].q, 0.707f);
  }
  EXPECT_EQ(InspectControlBlock(block()), ControlBlockLayout::Compatible);

  EqSettings eq;
  ASSERT_TRUE(ReadEq(block(), eq));
  EXPECT_TRUE(eq.bypass);
  EXPECT_EQ(eq.fade_ms, 20.0f);
  EXPECT_EQ(eq.bands[7].freq_hz, DefaultBandFrequency(7));
  EffectControl control;
  EXPECT_TRUE(ReadEffectControl(block(), control));
  EXPECT_TRUE(control.bypass);
  AlgorithmSettings settings;
  EXPECT_TRUE(ReadAlgorithmSettings(block(), settings));
}

TEST_F(ControlAccess, LayoutInspection) {
  block()->block_size = 0xFFFFFFFF00000000ull | 576;  // only the low 32 bits count
  EXPECT_EQ(InspectControlBlock(block()), ControlBlockLayout::Compatible);
  block()->block_size = 577;
  EXPECT_EQ(InspectControlBlock(block()), ControlBlockLayout::Incompatible);
  block()->block_size = 576;
  block()->layout_version = 7;
  EXPECT_EQ(InspectControlBlock(block()), ControlBlockLayout::Incompatible);
  block()->magic = 0;
  EXPECT_EQ(InspectControlBlock(block()), ControlBlockLayout::NotReady);
}

TEST_F(ControlAccess, ClosedViewDoesNothing) {
  ControlBlockView closed(static_cast<ControlBlock*>(nullptr));
  EXPECT_EQ(PublishEffectControl(closed, false, false, 0.5f), kControlNotOpen);
  EXPECT_EQ(PublishEffectControl(closed, false, false, kNaN), kControlNotOpen);
  EXPECT_EQ(PublishAlgorithmSettings(closed, AlgorithmSettings{}), kControlNotOpen);
  EXPECT_EQ(PublishEq(closed, EqSettings{}), kControlNotOpen);
  EXPECT_EQ(PostCaptureCommand(closed, 1, 120), kControlNotOpen);
  RecordInitialize(closed, 1, 2, 3, 4, true);
  RecordQuery(closed, 0, 1, 0);
  RecordModeFlag(closed, 1, 1);
  RecordCaptureStatus(closed, 1, 2, 3);

  EffectControl control;
  control.enhance_strength = 0.75f;
  EXPECT_FALSE(ReadEffectControl(closed, control));
  EXPECT_EQ(control.enhance_strength, 0.75f);
  EqSettings eq;
  eq.fade_ms = 5.0f;
  EXPECT_FALSE(ReadEq(closed, eq));
  EXPECT_EQ(eq.fade_ms, 5.0f);
  uint64_t sequence = 9;
  uint32_t action = 9, seconds = 9;
  EXPECT_FALSE(ReadCaptureCommand(closed, sequence, action, seconds));
  EXPECT_EQ(sequence, 9u);
  ApoDiagnostics diagnostics;
  EXPECT_FALSE(ReadDiagnostics(closed, diagnostics));
  EXPECT_TRUE(diagnostics.applied_bypass);
  AlgorithmSettings settings;
  settings.stereo_link = 2;
  EXPECT_FALSE(ReadAlgorithmSettings(closed, settings));
  EXPECT_EQ(settings.stereo_link, 2);
}

TEST_F(ControlAccess, PublishEffectControlChecksTheStrength) {
  struct Case {
    float strength;
    uint32_t status;
  } cases[] = {{1.0f, kControlOk},        {0.0f, kControlOk},     {1.0000001f, kControlInvalidArgument},
               {-0.0001f, kControlInvalidArgument}, {kNaN, kControlInvalidArgument},
               {kInf, kControlInvalidArgument},     {-kInf, kControlInvalidArgument}};
  for (const Case& c : cases) {
    block()->effect_control = 0x1234;
    EXPECT_EQ(PublishEffectControl(block(), false, false, c.strength), c.status) << c.strength;
    if (c.status != kControlOk) {
      EXPECT_EQ(block()->effect_control, 0x1234u) << c.strength;
    }
  }
  EXPECT_EQ(PublishEffectControl(block(), true, false, 0.5f), kControlOk);
  EXPECT_EQ(block()->effect_control, 0x000000013F000000ull);
}

TEST_F(ControlAccess, ReadEffectControlFlagsAForeignStrength) {
  block()->effect_control = 0x000000007FC00000ull;  // NaN strength written by another process
  EffectControl control;
  EXPECT_FALSE(ReadEffectControl(block(), control));
  EXPECT_EQ(control.raw, 0x000000007FC00000ull);  // filled anyway
  EXPECT_FALSE(control.bypass);
  block()->effect_control = 0x0000000240000000ull;  // 2.0
  EXPECT_FALSE(ReadEffectControl(block(), control));
  EXPECT_EQ(control.enhance_strength, 2.0f);
}

TEST_F(ControlAccess, AlgorithmSettingsPublishAndRead) {
  block()->algorithm_settings = 0;
  AlgorithmSettings read;
  read.stereo_link = 3;
  EXPECT_FALSE(ReadAlgorithmSettings(block(), read));
  EXPECT_EQ(read.stereo_link, 1);  // defaults when never published
  EXPECT_EQ(read.raw, 0u);

  AlgorithmSettings s;
  s.output_trim_db = 6.5f;
  s.stereo_link = 2;
  EXPECT_EQ(PublishAlgorithmSettings(block(), s), kControlOk);
  EXPECT_TRUE(ReadAlgorithmSettings(block(), read));
  EXPECT_EQ(read.output_trim_db, 6.5f);
  EXPECT_EQ(read.stereo_link, 2);
  EXPECT_EQ(read.raw, block()->algorithm_settings);
}

TEST_F(ControlAccess, EqPublishAndRead) {
  EqSettings eq;
  eq.bypass = false;
  eq.fade_ms = 33.33f;
  for (uint32_t i = 0; i < kControlEqBandCount; ++i) eq.bands[i] = EqBand{1, 100.0f * (i + 1), -3.0f, 1.5f};
  eq.generation = 999;  // not published: the block counts its own
  const uint64_t generation = block()->eq_generation;
  ASSERT_EQ(PublishEq(block(), eq), kControlOk);
  EXPECT_EQ(block()->eq_sequence % 2, 0u);

  EqSettings read;
  ASSERT_TRUE(ReadEq(block(), read));
  EXPECT_FALSE(read.bypass);
  EXPECT_EQ(read.fade_ms, 33.3f);
  EXPECT_EQ(read.generation, generation + 1);
  EXPECT_EQ(std::memcmp(read.bands, eq.bands, sizeof(eq.bands)), 0);

  eq.fade_ms = 250.0f;
  ASSERT_EQ(PublishEq(block(), eq), kControlOk);
  ASSERT_TRUE(ReadEq(block(), read));
  EXPECT_EQ(read.fade_ms, 200.0f);
  EXPECT_EQ(read.generation, generation + 2);
}

TEST_F(ControlAccess, EqReadGivesUpWhileAWriteIsInProgress) {
  block()->eq_sequence = 7;  // odd: a writer is in the middle (or died there)
  EqSettings read;
  read.fade_ms = 1.0f;
  read.generation = 42;
  EXPECT_FALSE(ReadEq(block(), read));
  EXPECT_EQ(read.fade_ms, 1.0f);
  EXPECT_EQ(read.generation, 42u);
}

TEST_F(ControlAccess, EqPublishRecoversFromAWriterThatDiedMidWrite) {
  block()->eq_sequence = 7;
  EqSettings eq;
  eq.bypass = false;
  eq.bands[3].type = 1;
  ASSERT_EQ(PublishEq(block(), eq), kControlOk);
  EXPECT_EQ(block()->eq_sequence, 8u);
  EqSettings read;
  ASSERT_TRUE(ReadEq(block(), read));
  EXPECT_FALSE(read.bypass);
  EXPECT_EQ(read.bands[3].type, 1u);
}

TEST_F(ControlAccess, EqSequenceWrapsWithoutLosingParity) {
  for (uint64_t start : {0xFFFFFFFEull, 0xFFFFFFFFFFFFFFFEull}) {
    block()->eq_sequence = start;
    ASSERT_EQ(PublishEq(block(), EqSettings{}), kControlOk);
    EXPECT_EQ(block()->eq_sequence, start + 2);
    EqSettings read;
    EXPECT_TRUE(ReadEq(block(), read)) << start;
  }
}

TEST_F(ControlAccess, CaptureCommandSequence) {
  ASSERT_EQ(PostCaptureCommand(block(), kCaptureActionStart, 120), kControlOk);
  ASSERT_EQ(PostCaptureCommand(block(), kCaptureActionExport, 0), kControlOk);
  uint64_t sequence = 0;
  uint32_t action = 0, seconds = 0;
  ASSERT_TRUE(ReadCaptureCommand(block(), sequence, action, seconds));
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(action, 3u);
  EXPECT_EQ(seconds, 0u);

  block()->capture_command = PackCaptureCommand(1, 5, 0xFFFFFFFFu);
  ASSERT_EQ(PostCaptureCommand(block(), kCaptureActionStop, 300), kControlOk);
  ASSERT_TRUE(ReadCaptureCommand(block(), sequence, action, seconds));
  EXPECT_EQ(sequence, 0u);
  EXPECT_EQ(action, 2u);
  EXPECT_EQ(seconds, 300u);
}

TEST_F(ControlAccess, QueryAndModeRecords) {
  RecordQuery(block(), kQueryGetLatency, 100, 0);
  EXPECT_EQ(QuerySlotLastValue(block()->query_stats, 2), 63u);
  EXPECT_TRUE(QuerySlotSucceeded(block()->query_stats, 2));
  RecordQuery(block(), kQueryGetLatency, 0, static_cast<int32_t>(0x80004005u));
  EXPECT_FALSE(QuerySlotSucceeded(block()->query_stats, 2));
  for (int i = 0; i < 260; ++i) RecordQuery(block(), kQueryGetLatency, 1, 0);
  EXPECT_EQ(QuerySlotCount(block()->query_stats, 2), 255u);
  const uint64_t before = block()->query_stats;
  RecordQuery(block(), 4, 1, 0);
  EXPECT_EQ(block()->query_stats, before);

  RecordModeFlag(block(), 16, 0);
  RecordModeFlag(block(), 1, 4);   // no such bank
  RecordModeFlag(block(), 2, 99);  // no such bank
  EXPECT_EQ(block()->mode_masks, 0u);
  RecordModeFlag(block(), 3, 2);
  EXPECT_EQ(block()->mode_masks, 1ull << 35);
  RecordModeFlag(block(), 3, 2);
  RecordModeFlag(block(), 15, 3);
  EXPECT_EQ(block()->mode_masks, 1ull << 35 | 1ull << 63);
}

TEST_F(ControlAccess, FormatNegotiationCountsShareOneWord) {
  RecordLockInputFormat(block(), 48000, 2, 32, 4, 1);
  RecordFormatNegotiation(block(), kLockInputNegotiationStarted);
  EXPECT_EQ(block()->lock_input_format, 0u);
  EXPECT_EQ(block()->lock_result, 0x000000098000000Aull);
  RecordFormatNegotiation(block(), kLockOutputNegotiationStarted);
  ApoDiagnostics d;
  ASSERT_TRUE(ReadDiagnostics(block(), d));
  EXPECT_EQ(d.input_format_negotiation_count, 1u);
  EXPECT_EQ(d.output_format_negotiation_count, 1u);
  EXPECT_EQ(d.format_negotiation_count, 2u);

  block()->format_negotiation_counts = 0xFFFF;
  RecordFormatNegotiation(block(), kLockInputNegotiationStarted);  // the 65,536th carries over
  ASSERT_TRUE(ReadDiagnostics(block(), d));
  EXPECT_EQ(d.input_format_negotiation_count, 0u);
  EXPECT_EQ(d.output_format_negotiation_count, 1u);
}

TEST_F(ControlAccess, DiagnosticsRoundTrip) {
  RecordInitialize(block(), 56, 40, 3, 2, false);
  RecordInitialize(block(), 20, 20, 1, 1, true);
  RecordInitializeResult(block(), kInitializeSucceeded, 0);
  RecordInitializeSuccess(block());
  RecordQuery(block(), kQueryGetEffectsList, 2, 0);
  RecordQuery(block(), kQueryGetInputChannelCount, 8, 0);
  RecordLockAttempt(block());
  RecordLockInputFormat(block(), 48000, 2, 32, 4, kStreamFormatFloat);
  RecordLockOutputFormat(block(), 44100, 1, 24, 3, kStreamFormatPcm);
  RecordLockResult(block(), kLockSucceeded, 0x80070057u);
  RecordLock(block(), 48000, 2, true, 0xFFFFFFFFu, 7);
  RecordAppliedSettings(block(), false, true, 0.5f);
  RecordProcessingGain(block(), -3.5f, 0xFFFFFFFFu);
  RecordModeFlag(block(), 2, kModeBankInitialized);
  RecordModeFlag(block(), 3, kModeBankLocked);
  RecordModeFlag(block(), 4, kModeBankProcessed);
  RecordProcessedBlock(block());
  RecordProcessedBlock(block());
  RecordCaptureStatus(block(), kCaptureStateError, 120, 5);
  EXPECT_EQ(block()->capture_report, 0x8000000500780003ull);

  ApoDiagnostics d;
  ASSERT_TRUE(ReadDiagnostics(block(), d));
  EXPECT_EQ(d.initialize_attempt_count, 2u);
  EXPECT_EQ(d.initialize_runtime_count, 1u);
  EXPECT_EQ(d.initialize_discovery_count, 1u);
  EXPECT_EQ(d.initialize_count, 1u);
  EXPECT_EQ(d.initialize_data_size, 20u);
  EXPECT_EQ(d.initialize_declared_size, 20u);
  EXPECT_EQ(d.initialize_structure, 1u);
  EXPECT_EQ(d.initialize_processing_mode, 1u);
  EXPECT_TRUE(d.initialize_for_discovery_only);
  EXPECT_EQ(d.initialize_stage, 6u);
  EXPECT_EQ(d.initialize_hresult, 0u);
  EXPECT_EQ(d.get_effects_list_count, 1u);
  EXPECT_EQ(d.last_effect_count, 2u);
  EXPECT_TRUE(d.get_effects_list_succeeded);
  EXPECT_EQ(d.get_input_channel_count_count, 1u);
  EXPECT_EQ(d.last_input_channel_count, 8u);
  EXPECT_EQ(d.get_latency_count, 0u);
  EXPECT_FALSE(d.last_latency_nonzero);
  EXPECT_EQ(d.lock_attempt_count, 1u);
  EXPECT_EQ(d.lock_stage, 8u);
  EXPECT_EQ(d.lock_hresult, 0x80070057u);
  EXPECT_EQ(d.lock_input_format.sample_rate, 48000u);
  EXPECT_EQ(d.lock_input_format.format_type, 1u);
  EXPECT_EQ(d.lock_output_format.sample_rate, 44100u);
  EXPECT_EQ(d.lock_output_format.channels, 1u);
  EXPECT_EQ(d.lock_output_format.valid_bits, 24u);
  EXPECT_EQ(d.lock_output_format.container_bytes, 3u);
  EXPECT_EQ(d.lock_output_format.format_type, 2u);
  EXPECT_EQ(d.lock_count, 1u);
  EXPECT_EQ(d.sample_rate, 48000u);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_TRUE(d.algorithm_requested);
  EXPECT_EQ(d.pipeline_mode, 0x7FFFFFFFu);
  EXPECT_EQ(d.last_algorithm_error, 7u);
  EXPECT_TRUE(d.applied_valid);
  EXPECT_FALSE(d.applied_bypass);
  EXPECT_TRUE(d.applied_bypass_all);
  EXPECT_EQ(d.applied_strength, 0.5f);
  EXPECT_TRUE(d.processing_gain_valid);
  EXPECT_EQ(d.processing_gain_db, -3.5f);
  EXPECT_EQ(d.processing_block_count, 0x7FFFFFFFu);
  EXPECT_EQ(d.initialized_mode_mask, 1u << 2);
  EXPECT_EQ(d.locked_mode_mask, 1u << 3);
  EXPECT_EQ(d.processed_mode_mask, 1u << 4);
  EXPECT_EQ(d.total_processed_blocks, 2u);
  EXPECT_TRUE(d.capture_reported);
  EXPECT_EQ(d.capture_state, 3u);
  EXPECT_EQ(d.capture_seconds, 120u);
  EXPECT_EQ(d.capture_detail_code, 5u);
}

TEST_F(ControlAccess, DiagnosticsOfAGarbageBlockStayInTheirFields) {
  std::memset(block(), 0xFF, sizeof(ControlBlock));
  ApoDiagnostics d;
  ASSERT_TRUE(ReadDiagnostics(block(), d));
  EXPECT_EQ(d.initialize_attempt_count, 0x1FFFFFFFEull);
  EXPECT_EQ(d.initialize_structure, 0x7FFFFFFFu);
  EXPECT_EQ(d.pipeline_mode, 0x7FFFFFFFu);
  EXPECT_EQ(d.processing_block_count, 0x7FFFFFFFu);
  EXPECT_EQ(d.capture_detail_code, 0x7FFFFFFFu);
  EXPECT_EQ(d.capture_state, 0xFFFFu);
  EXPECT_EQ(d.get_latency_count, 255u);
  EXPECT_EQ(d.last_input_channel_count, 63u);
  EXPECT_EQ(d.lock_input_format.format_type, 255u);
  EXPECT_EQ(d.initialized_mode_mask, 0xFFFFu);
  EXPECT_TRUE(std::isnan(d.applied_strength));  // raw f32 bits: the status document prints them
}

}  // namespace
}  // namespace pelwark
