// Pure packing and unpacking of the control block's words.
#include "control_records.h"

#include <cmath>

#include "control_bits.h"

namespace pelwark {
namespace {

using control_bits::BitsFloat;
using control_bits::FloatBits;

constexpr uint32_t kQuerySlots = 4;
constexpr float kMaxTrimDecibels = 120.0f;
constexpr float kMaxFadeMs = 200.0f;
constexpr float kDefaultBandQ = 0.707f;

// Clamp that sends NaN to 0, so the integer conversions after it are always defined.
float ClampOrZero(float value, float low, float high) {
  if (!(value >= low)) return std::isnan(value) ? 0.0f : low;
  return value > high ? high : value;
}

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

EqSettings::EqSettings() : bypass(true), fade_ms(20.0f), bands{}, generation(0) {
  InitEqBands(bands, kControlEqBandCount);
}

int32_t DecibelsToTenths(float decibels) {
  // The product stays in f32, like the value: a dB figure typed with two decimals (1.05) then
  // rounds as written (11 tenths), where a double product of its f32 would give 10.
  const float clamped = ClampOrZero(decibels, -kMaxTrimDecibels, kMaxTrimDecibels);
  return static_cast<int32_t>(std::lround(clamped * 10.0f));
}

uint64_t PackEffectControl(bool bypass, bool bypass_all, float enhance_strength) {
  const uint64_t flags = (bypass_all ? 2u : 0u) | (bypass ? 1u : 0u);
  return flags << 32 | FloatBits(enhance_strength);
}

EffectControl UnpackEffectControl(uint64_t word) {
  EffectControl control;
  control.bypass = (word >> 32 & 1) != 0;
  control.bypass_all = (word >> 33 & 1) != 0;
  control.enhance_strength = BitsFloat(static_cast<uint32_t>(word));
  control.raw = word;
  return control;
}

uint64_t PackAlgorithmSettings(const AlgorithmSettings& settings) {
  const float alpha = ClampOrZero(settings.mask_time_alpha, 0.0f, 1.0f);
  const uint64_t alpha_byte = static_cast<uint64_t>(std::lround(alpha * 255.0f));
  const uint64_t smooth = static_cast<uint64_t>(ClampInt(settings.mask_frequency_smooth, 0, 15));
  const uint64_t link = static_cast<uint64_t>(ClampInt(settings.stereo_link, 0, 3));
  const uint64_t ceiling = static_cast<uint16_t>(DecibelsToTenths(settings.limiter_ceiling_db));
  const uint64_t trim = static_cast<uint16_t>(DecibelsToTenths(settings.output_trim_db));
  return trim << 48 | ceiling << 32 | alpha_byte << 24 | smooth << 20 | link << 18 |
         (settings.limiter_enabled ? 1ull << 17 : 0) | 1u;
}

AlgorithmSettings UnpackAlgorithmSettings(uint64_t word) {
  AlgorithmSettings settings;
  settings.raw = word;
  if ((word & 1) == 0) return settings;
  settings.output_trim_db = static_cast<int16_t>(word >> 48) / 10.0f;
  settings.limiter_ceiling_db = static_cast<int16_t>(word >> 32) / 10.0f;
  settings.mask_time_alpha = static_cast<float>(word >> 24 & 0xFF) / 255.0f;
  settings.mask_frequency_smooth = static_cast<int32_t>(word >> 20 & 0xF);
  settings.stereo_link = static_cast<int32_t>(word >> 18 & 0x3);
  settings.limiter_enabled = (word >> 17 & 1) != 0;
  return settings;
}

uint64_t PackStreamFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                          uint8_t container_bytes, uint32_t format_type) {
  return static_cast<uint64_t>(sample_rate) << 32 | (format_type & 0xFFu) << 24 |
         static_cast<uint32_t>(container_bytes) << 16 | static_cast<uint32_t>(valid_bits) << 8 |
         channels;
}

StreamFormat UnpackStreamFormat(uint64_t word) {
  StreamFormat format;
  format.sample_rate = static_cast<uint32_t>(word >> 32);
  format.format_type = static_cast<uint32_t>(word >> 24 & 0xFF);
  format.container_bytes = static_cast<uint32_t>(word >> 16 & 0xFF);
  format.valid_bits = static_cast<uint32_t>(word >> 8 & 0xFF);
  format.channels = static_cast<uint32_t>(word & 0xFF);
  return format;
}

uint64_t UpdateQuerySlot(uint64_t word, uint32_t slot, uint32_t value, bool succeeded) {
  if (slot >= kQuerySlots) return word;
  const uint32_t count = QuerySlotCount(word, slot);
  const uint64_t new_count = count < 255 ? count + 1 : 255;
  const uint64_t last = value < 63 ? value : 63;
  const uint32_t count_shift = 8 * slot;
  const uint32_t last_shift = 32 + 6 * slot;
  const uint32_t success_bit = 56 + slot;
  word &= ~(0xFFull << count_shift | 0x3Full << last_shift | 1ull << success_bit);
  return word | new_count << count_shift | last << last_shift |
         (succeeded ? 1ull << success_bit : 0);
}

uint32_t QuerySlotCount(uint64_t word, uint32_t slot) {
  return slot < kQuerySlots ? static_cast<uint32_t>(word >> (8 * slot) & 0xFF) : 0;
}

uint32_t QuerySlotLastValue(uint64_t word, uint32_t slot) {
  return slot < kQuerySlots ? static_cast<uint32_t>(word >> (32 + 6 * slot) & 0x3F) : 0;
}

bool QuerySlotSucceeded(uint64_t word, uint32_t slot) {
  return slot < kQuerySlots && (word >> (56 + slot) & 1) != 0;
}

uint64_t PackEqHeader(bool bypass, float fade_ms) {
  const float fade = ClampOrZero(fade_ms, 0.0f, kMaxFadeMs);
  const uint64_t tenths = static_cast<uint64_t>(std::lround(fade * 10.0f)) & 0xFFFF;
  return tenths << 32 | (bypass ? 1u : 0u);
}

bool EqHeaderBypass(uint64_t header) { return (header & 1) != 0; }

float EqHeaderFadeMs(uint64_t header) {
  return static_cast<float>(static_cast<double>(header >> 32 & 0xFFFF) / 10.0);
}

uint64_t PackCaptureCommand(uint16_t action, uint16_t seconds, uint32_t sequence) {
  return static_cast<uint64_t>(sequence) << 32 | static_cast<uint32_t>(seconds) << 16 | action;
}

uint64_t PackCaptureReport(uint16_t state, uint16_t seconds, uint32_t detail) {
  return 1ull << 63 | static_cast<uint64_t>(detail & 0x7FFFFFFFu) << 32 |
         static_cast<uint32_t>(seconds) << 16 | state;
}

float DefaultBandFrequency(uint32_t index) {
  return std::pow(1000.0f, static_cast<float>(index / 14.0)) * 20.0f;
}

void InitEqBands(EqBand* bands, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    bands[i].type = EQ_BAND_OFF;
    bands[i].freq_hz = 1000.0f;
    bands[i].gain_db = 0.0f;
    bands[i].q = kDefaultBandQ;
  }
}

}  // namespace pelwark
