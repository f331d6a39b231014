// In-process records of the control block's packed words and the pure packing helpers that both
// the service and the effects use. Unpacking takes any 64-bit value: another process may have
// written garbage, so every field comes out of a bounded bit field (floats may still be NaN where
// the word carries raw f32 bits; the readers say so or the consumers range-check).
#ifndef PELWARK_BRIDGE_CONTROL_RECORDS_H
#define PELWARK_BRIDGE_CONTROL_RECORDS_H

#include <cstdint>

#include "control_block.h"

namespace pelwark {

struct EffectControl {
  bool bypass = true;
  bool bypass_all = false;
  float enhance_strength = 0.0f;
  uint64_t raw = 0;  // the word as read; 0 when not read
};

struct AlgorithmSettings {
  float output_trim_db = 0.0f;
  float mask_time_alpha = 0.0f;
  int32_t mask_frequency_smooth = 0;
  bool limiter_enabled = true;
  float limiter_ceiling_db = -1.0f;
  int32_t stereo_link = 1;
  uint64_t raw = 0;  // the word as read; 0 when not read
};

struct StreamFormat {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t valid_bits = 0;
  uint32_t container_bytes = 0;
  uint32_t format_type = 0;  // StreamFormatType
};

struct EqSettings {
  EqSettings();  // bypass on, 20 ms, InitEqBands, generation 0
  bool bypass;
  float fade_ms;
  EqBand bands[kControlEqBandCount];
  uint64_t generation;
};

// Everything the effects write, unpacked by ReadDiagnostics; named as the status document prints it.
// applied_strength and processing_gain_db are raw f32 bits of the block: a foreign writer can make
// them non-finite, so check them before printing.
struct ApoDiagnostics {
  uint64_t initialize_attempt_count = 0;
  uint32_t initialize_runtime_count = 0;
  uint32_t initialize_discovery_count = 0;
  uint64_t initialize_count = 0;
  uint64_t lock_count = 0;
  uint32_t initialize_data_size = 0;
  uint32_t initialize_declared_size = 0;
  uint32_t initialize_structure = 0;
  uint32_t initialize_processing_mode = 0;
  bool initialize_for_discovery_only = false;
  uint32_t initialize_stage = 0;
  uint32_t initialize_hresult = 0;
  uint64_t format_negotiation_count = 0;
  uint32_t input_format_negotiation_count = 0;
  uint32_t output_format_negotiation_count = 0;
  uint32_t get_effects_list_count = 0;
  uint32_t get_controllable_effects_list_count = 0;
  uint32_t get_latency_count = 0;
  uint32_t get_input_channel_count_count = 0;
  uint32_t last_effect_count = 0;
  uint32_t last_controllable_effect_count = 0;
  bool last_latency_nonzero = false;
  uint32_t last_input_channel_count = 0;
  bool get_effects_list_succeeded = false;
  bool get_controllable_effects_list_succeeded = false;
  bool get_latency_succeeded = false;
  bool get_input_channel_count_succeeded = false;
  uint64_t lock_attempt_count = 0;
  uint32_t lock_stage = 0;
  uint32_t lock_hresult = 0;
  StreamFormat lock_input_format;
  StreamFormat lock_output_format;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  bool algorithm_requested = false;
  uint32_t pipeline_mode = 0;
  uint32_t last_algorithm_error = 0;
  bool applied_valid = false;
  bool applied_bypass = true;  // the effect starts in bypass
  bool applied_bypass_all = false;
  float applied_strength = 0.0f;
  bool processing_gain_valid = false;
  float processing_gain_db = 0.0f;
  uint32_t processing_block_count = 0;
  uint32_t initialized_mode_mask = 0;
  uint32_t locked_mode_mask = 0;
  uint32_t processed_mode_mask = 0;
  uint64_t total_processed_blocks = 0;
  bool capture_reported = false;
  uint32_t capture_state = 0;  // CaptureState
  uint32_t capture_seconds = 0;
  uint32_t capture_detail_code = 0;
};

// Clamps to -120..120 dB and rounds to tenths, halves away from zero (NaN gives 0).
int32_t DecibelsToTenths(float decibels);

uint64_t PackEffectControl(bool bypass, bool bypass_all, float enhance_strength);
EffectControl UnpackEffectControl(uint64_t word);

uint64_t PackAlgorithmSettings(const AlgorithmSettings& settings);
// Defaults unless bit 0 (valid) is set; raw keeps the word either way.
AlgorithmSettings UnpackAlgorithmSettings(uint64_t word);

uint64_t PackStreamFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                          uint8_t container_bytes, uint32_t format_type);
StreamFormat UnpackStreamFormat(uint64_t word);

// query_stats: slot k has its count in bits 8k..8k+7 (saturating at 255), its last value in bits
// 32+6k..37+6k (capped at 63) and its success flag in bit 56+k. A slot above 3 changes nothing.
uint64_t UpdateQuerySlot(uint64_t word, uint32_t slot, uint32_t value, bool succeeded);
uint32_t QuerySlotCount(uint64_t word, uint32_t slot);
uint32_t QuerySlotLastValue(uint64_t word, uint32_t slot);
bool QuerySlotSucceeded(uint64_t word, uint32_t slot);

// eq_header: bit 0 bypass, bits 32-47 fade in tenths of a ms (fade clamped to 0..200, NaN gives 0).
uint64_t PackEqHeader(bool bypass, float fade_ms);
bool EqHeaderBypass(uint64_t header);
float EqHeaderFadeMs(uint64_t header);

// capture_command: bits 0-15 action, 16-31 seconds, 32-63 command sequence.
uint64_t PackCaptureCommand(uint16_t action, uint16_t seconds, uint32_t sequence);
// capture_report: bits 0-15 state, 16-31 seconds, 32-62 detail code, bit 63 reported.
uint64_t PackCaptureReport(uint16_t state, uint16_t seconds, uint32_t detail);

// Band frequency of a newly created block: 20 * 1000^(index / 14) Hz, in f32.
float DefaultBandFrequency(uint32_t index);
// Sets count bands to type 0, 1000 Hz, 0 dB, q 0.707.
void InitEqBands(EqBand* bands, uint32_t count);

}  // namespace pelwark

#endif  // PELWARK_BRIDGE_CONTROL_RECORDS_H
