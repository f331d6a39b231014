// Packing helpers: golden words, round trips and what garbage words unpack to.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "control_records.h"

namespace pelwark {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST(PackedWords, GoldenValues) {
  // Effect control has bypass in bit 32, bypass_all in bit 33 and the float itself in the low 32
  // bits (0x3F000000 is 0.5). The EQ header has bypass in bit 0 and the fade in tenths of a
  // millisecond from bit 32 (0xC8 = 200 for 20 ms).
  struct Case {
    const char* what;
    // Stream format, from the low byte up: channels, valid bits, container bytes, format type,
    // then the rate from bit 32 (0xBB80 = 48000). Capture words hold the state in bits 0-15 and
    // seconds in bits 16-31 (0x78 = 120); the report also sets bit 63.
    uint64_t actual;
    // The default settings word decodes as trim 0 and ceiling 0xFFF6, which is -10 tenths or -1
    // dB. The low 0x00060001 holds link 1 in bits 18-19, the limiter in bit 17 and the valid bit
    // 0.
    uint64_t expected;
  } cases[] = {
      {"default algorithm settings", PackAlgorithmSettings(AlgorithmSettings{}), 0x0000FFF600060001ull},
      {"default effect control", PackEffectControl(true, false, 0.0f), 0x0000000100000000ull},
      {"bypass, strength 0.5", PackEffectControl(true, false, 0.5f), 0x000000013F000000ull},
      {"bypass_all, strength 1", PackEffectControl(false, true, 1.0f), 0x000000023F800000ull},
      {"default eq header", PackEqHeader(true, 20.0f), 0x000000C800000001ull},
      {"capture report", PackCaptureReport(3, 120, 5), 0x8000000500780003ull},
      {"capture report detail above 31 bits", PackCaptureReport(1, 2, 0xFFFFFFFFu), 0xFFFFFFFF00020001ull},
      {"capture command", PackCaptureCommand(1, 120, 7), 0x0000000700780001ull},
      {"48 kHz stereo float", PackStreamFormat(48000, 2, 32, 4, 1), 0x0000BB8001042002ull},
      {"format type keeps one byte", PackStreamFormat(1, 1, 1, 1, 0x1FF), 0x00000001FF010101ull},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(PackedWords, DecibelsToTenthsClampsAndRoundsHalfAway) {
  struct Case {
    float decibels;
    int32_t tenths;
  } cases[] = {
      {130.0f, 1200},  {-130.0f, -1200}, {-12.34f, -123}, {12.25f, 123}, {-12.25f, -123},
      {0.05f, 1},      {-0.05f, -1},     {0.04f, 0},      {kNaN, 0},     {kInf, 1200},
      {-kInf, -1200},  {-1.0f, -10},     {120.0f, 1200},
      // Multiplied in f32: these products land on the half and round away from zero.
      {-0.35f, -4},    {0.45f, 5},       {1.05f, 11},    {-1.15f, -12},
  };
  // -12.25 dB is -122.5 tenths and rounds away from zero to -123. ±infinity clamps to ±1200, and
  // NaN gives 0.
  for (const Case& c : cases) EXPECT_EQ(DecibelsToTenths(c.decibels), c.tenths) << c.decibels;
}

TEST(PackedWords, AlgorithmSettingsFieldEncoding) {
  AlgorithmSettings s;
  s.output_trim_db = 130.0f;      // clamped to 120 dB: 1200 tenths
  s.limiter_ceiling_db = -12.34f;  // -123 tenths
  s.mask_time_alpha = 0.95f;      // 242
  s.mask_frequency_smooth = 20;   // clamped to 15
  s.stereo_link = -2;             // clamped to 0
  s.limiter_enabled = false;
  const uint64_t word = PackAlgorithmSettings(s);
  // Bits 48-63 hold the trim in tenths, 32-47 the ceiling as signed tenths, 24-31 the alpha byte,
  // 20-23 the smoothing, 18-19 the stereo link, 17 the limiter flag and 0 the valid bit.
  EXPECT_EQ(word >> 48, 1200u);
  EXPECT_EQ(static_cast<int16_t>(word >> 32), -123);
  EXPECT_EQ(word >> 24 & 0xFF, 242u);
  EXPECT_EQ(word >> 20 & 0xF, 15u);
  EXPECT_EQ(word >> 18 & 0x3, 0u);
  EXPECT_EQ(word >> 17 & 1, 0u);
  EXPECT_EQ(word & 0x1FFFF, 1u);  // valid bit, bits 1-16 zero

  struct AlphaCase {
    float alpha;
    uint64_t byte;
  } alphas[] = {{kNaN, 0}, {-1.0f, 0}, {2.0f, 255}, {kInf, 255}, {0.5f, 128}, {1.0f, 255}};
  // The alpha byte is alpha times 255, rounded and clamped to 0-255, with NaN as 0: 0.5 gives
  // 127.5, which rounds to 128.
  for (const AlphaCase& c : alphas) {
    s.mask_time_alpha = c.alpha;
    EXPECT_EQ(PackAlgorithmSettings(s) >> 24 & 0xFF, c.byte) << c.alpha;
  }
  s.stereo_link = 7;
  // 7 is clamped to the two-bit maximum, 3.
  EXPECT_EQ(PackAlgorithmSettings(s) >> 18 & 0x3, 3u);
  s.output_trim_db = kNaN;
  EXPECT_EQ(PackAlgorithmSettings(s) >> 48, 0u);
}

TEST(PackedWords, AlgorithmSettingsRoundTrip) {
  const AlgorithmSettings cases[] = {
      {0.0f, 0.0f, 0, true, -1.0f, 1},
      {-12.3f, 1.0f, 15, false, -0.5f, 3},
      {120.0f, 0.2f, 7, true, -120.0f, 2},
      {-120.0f, 0.8f, 1, false, 0.0f, 0},
  };
  for (const AlgorithmSettings& in : cases) {
    const uint64_t word = PackAlgorithmSettings(in);
    const AlgorithmSettings out = UnpackAlgorithmSettings(word);
    EXPECT_EQ(out.raw, word);
    EXPECT_FLOAT_EQ(out.output_trim_db, in.output_trim_db);
    // Alpha survives only to the byte, so it may differ by up to half a step of 1/255.
    EXPECT_NEAR(out.mask_time_alpha, in.mask_time_alpha, 0.5 / 255);
    EXPECT_EQ(out.mask_frequency_smooth, in.mask_frequency_smooth);
    EXPECT_EQ(out.limiter_enabled, in.limiter_enabled);
    EXPECT_FLOAT_EQ(out.limiter_ceiling_db, in.limiter_ceiling_db);
    EXPECT_EQ(out.stereo_link, in.stereo_link);
    // Repacking the unpacked settings yields the same word, so the encoding is stable after one
    // round.
    EXPECT_EQ(PackAlgorithmSettings(out), word);
  }
}

TEST(PackedWords, UnsetOrGarbageAlgorithmWordsStayInRange) {
  // With bit 0 clear, the fields fall back to defaults while raw keeps the word.
  const AlgorithmSettings unset = UnpackAlgorithmSettings(0x123456789ABCDEF0ull);  // bit 0 clear
  EXPECT_EQ(unset.raw, 0x123456789ABCDEF0ull);
  EXPECT_EQ(unset.output_trim_db, 0.0f);
  EXPECT_EQ(unset.limiter_ceiling_db, -1.0f);
  EXPECT_TRUE(unset.limiter_enabled);
  EXPECT_EQ(unset.stereo_link, 1);

  const AlgorithmSettings ones = UnpackAlgorithmSettings(~0ull);
  // All ones reads each signed 16-bit dB field as -1 tenth, which is -0.1 dB, and every other
  // field at its maximum.
  EXPECT_FLOAT_EQ(ones.output_trim_db, -0.1f);
  EXPECT_FLOAT_EQ(ones.limiter_ceiling_db, -0.1f);
  EXPECT_EQ(ones.mask_time_alpha, 1.0f);
  EXPECT_EQ(ones.mask_frequency_smooth, 15);
  EXPECT_EQ(ones.stereo_link, 3);
  // 0x8000 is the most negative int16, -32768 tenths, in both dB fields.
  const AlgorithmSettings extreme = UnpackAlgorithmSettings(0x8000800000000001ull);
  EXPECT_FLOAT_EQ(extreme.output_trim_db, -3276.8f);  // bounded, finite: consumers range-check
  EXPECT_FALSE(std::isnan(extreme.limiter_ceiling_db));
}

TEST(PackedWords, EffectControlAndStreamFormatRoundTrip) {
  // Upper half 3 sets both bypass flags; 0x3E800000 is the float 0.25.
  const EffectControl control = UnpackEffectControl(0x000000033E800000ull);
  EXPECT_TRUE(control.bypass);
  EXPECT_TRUE(control.bypass_all);
  EXPECT_EQ(control.enhance_strength, 0.25f);
  EXPECT_EQ(control.raw, 0x000000033E800000ull);
  EXPECT_EQ(PackEffectControl(control.bypass, control.bypass_all, control.enhance_strength), control.raw);

  const StreamFormat format = UnpackStreamFormat(PackStreamFormat(192000, 32, 24, 3, 2));
  EXPECT_EQ(format.sample_rate, 192000u);
  EXPECT_EQ(format.channels, 32u);
  EXPECT_EQ(format.valid_bits, 24u);
  EXPECT_EQ(format.container_bytes, 3u);
  EXPECT_EQ(format.format_type, 2u);
}

TEST(PackedWords, QuerySlots) {
  uint64_t word = UpdateQuerySlot(0, 2, 100, true);
  EXPECT_EQ(QuerySlotCount(word, 2), 1u);
  // The last value is capped at 63, so 100 reads back as 63.
  EXPECT_EQ(QuerySlotLastValue(word, 2), 63u);
  EXPECT_TRUE(QuerySlotSucceeded(word, 2));
  word = UpdateQuerySlot(word, 2, 0, false);
  EXPECT_EQ(QuerySlotCount(word, 2), 2u);
  EXPECT_EQ(QuerySlotLastValue(word, 2), 0u);
  EXPECT_FALSE(QuerySlotSucceeded(word, 2));

  uint64_t others = UpdateQuerySlot(UpdateQuerySlot(UpdateQuerySlot(0, 0, 5, true), 1, 6, false), 3, 7, true);
  const uint64_t before = others;
  // 300 updates of slot 2 stop its count at 255 and leave slots 0, 1 and 3 untouched.
  for (int i = 0; i < 300; ++i) others = UpdateQuerySlot(others, 2, 9, true);
  EXPECT_EQ(QuerySlotCount(others, 2), 255u);
  for (uint32_t slot : {0u, 1u, 3u}) {
    EXPECT_EQ(QuerySlotCount(others, slot), QuerySlotCount(before, slot));
    EXPECT_EQ(QuerySlotLastValue(others, slot), QuerySlotLastValue(before, slot));
    EXPECT_EQ(QuerySlotSucceeded(others, slot), QuerySlotSucceeded(before, slot));
  }
  // Four slots leave bits 60-63 clear. Slot 4 is out of range, so an update to it changes nothing
  // and its count reads 0 even from all ones.
  EXPECT_EQ(others >> 60, 0u);
  EXPECT_EQ(UpdateQuerySlot(others, 4, 1, true), others);
  EXPECT_EQ(QuerySlotCount(~0ull, 4), 0u);
}

TEST(PackedWords, EqHeaderFade) {
  struct Case {
    float fade_ms;
    float read_back;
  } cases[] = {{33.33f, 33.3f}, {250.0f, 200.0f}, {-5.0f, 0.0f}, {kNaN, 0.0f}, {20.0f, 20.0f}, {0.05f, 0.1f}};
  for (const Case& c : cases) {
    const uint64_t header = PackEqHeader(false, c.fade_ms);
    EXPECT_FALSE(EqHeaderBypass(header));
    // Fades are clamped to 0-200 ms, with NaN as 0, and rounded to tenths: 33.33 reads back as
    // 33.3.
    EXPECT_EQ(EqHeaderFadeMs(header), c.read_back) << c.fade_ms;
  }
  EXPECT_TRUE(EqHeaderBypass(PackEqHeader(true, 0.0f)));
  // Only 16 bits of fade are read: 65535 tenths gives 6553.5 ms.
  EXPECT_EQ(EqHeaderFadeMs(0xFFFFFFFFFFFFFFFFull), 6553.5f);
}

TEST(EqDefaults, LogSpacedBandsAndSettings) {
  const float expected[] = {20.0f,   32.76f,  53.65f,  87.88f,  143.9f,  235.8f,   386.1f,  632.5f,
                            1035.9f, 1696.7f, 2779.0f, 4551.7f, 7455.2f, 12210.8f, 20000.0f};
  // Bands step by a constant ratio of 1000^(1/14) from 20 Hz to 20 kHz, so band 1 is 20 × 1.638 ≈
  // 32.76 Hz. The tolerance is 0.05 Hz plus 0.01 percent.
  for (uint32_t i = 0; i < 15; ++i) EXPECT_NEAR(DefaultBandFrequency(i), expected[i], 0.05 + expected[i] * 1e-4) << i;
  EXPECT_EQ(DefaultBandFrequency(0), 20.0f);
  EXPECT_EQ(DefaultBandFrequency(14), 20000.0f);

  const EqSettings eq;
  EXPECT_TRUE(eq.bypass);
  EXPECT_EQ(eq.fade_ms, 20.0f);
  EXPECT_EQ(eq.generation, 0u);
  for (const EqBand& band : eq.bands) {
    EXPECT_EQ(band.type, 0u);
    EXPECT_EQ(band.freq_hz, 1000.0f);
    EXPECT_EQ(band.gain_db, 0.0f);
    // Compared as bit patterns, so q must be exactly the float 0.707f.
    EXPECT_EQ(Bits(band.q), Bits(0.707f));
  }
}

}  // namespace
}  // namespace pelwark
