/*
 * Checks MixFormatIsFloat over format tags, cbSize and sub-formats. A plain IEEE float tag counts
 * as float whatever its bit depth, and a PCM tag does not. An extensible format counts only with
 * the float sub-format and a cbSize of 22; 21 is refused.
 */
#include "hold_helpers.h"

#include <gtest/gtest.h>

namespace pelwark::endpoint_hold {
namespace {

TEST(HoldHelpers, MixFormatIsFloat) {
    constexpr GUID kFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    constexpr GUID kPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    struct Case {
        WORD tag;
        WORD cb_size;
        GUID sub_format;
        WORD bits;
        bool expected;
    };
    const Case cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 0, kPcm, 32, true},
        {WAVE_FORMAT_IEEE_FLOAT, 0, kPcm, 64, true},  // bit depth is not looked at
        {WAVE_FORMAT_PCM, 0, kFloat, 16, false},
        {WAVE_FORMAT_EXTENSIBLE, 22, kFloat, 32, true},
        {WAVE_FORMAT_EXTENSIBLE, 22, kPcm, 16, false},
        {WAVE_FORMAT_EXTENSIBLE, 21, kFloat, 32, false},  // too short to carry a sub-format
    };
    for (const Case& c : cases) {
        // Each case starts from a zeroed struct, so unset fields are zero. SubFormat is filled
        // even for plain tags to show it does not change their result.
        WAVEFORMATEXTENSIBLE format = {};
        format.Format.wFormatTag = c.tag;
        format.Format.cbSize = c.cb_size;
        format.Format.wBitsPerSample = c.bits;
        format.SubFormat = c.sub_format;
        EXPECT_EQ(MixFormatIsFloat(&format.Format), c.expected) << c.tag << " " << c.cb_size;
    }
}

}  // namespace
}  // namespace pelwark::endpoint_hold
