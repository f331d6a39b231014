/*
 * Tests the binder's text helpers without any registry: the check for GUID text, taking the GUID
 * from an endpoint id, and the fixed render class id, default mode list and registry paths. Each
 * check runs from a table of cases, and the failing text is printed with any mismatch.
 */
#include "endpoint_binding_ids.h"

#include <gtest/gtest.h>

namespace pelwark {
namespace {

// Valid text is 38 characters: braces around hexadecimal groups of 8, 4, 4, 4 and 12 digits,
// separated by dashes, in either letter case.
TEST(EndpointBindingIds, GuidTextShape) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"{feab839f-3407-471a-aa45-bcd41f1bb5f6}", true},
        {"{FEAB839F-3407-471A-AA45-BCD41F1BB5F6}", true},
        {"{feab839f-3407-471a-aa45-bcd41f1bb5f}", false},     // 37 bytes
        {"{feab839f-3407-471a-aa45-bcd41f1bb5f60}", false},   // 39 bytes
        {"feab839f-3407-471a-aa45-bcd41f1bb5f6xx", false},    // no braces
        {"{feab839f3-407-471a-aa45-bcd41f1bb5f6}", false},    // dash moved
        {"{feab839g-3407-471a-aa45-bcd41f1bb5f6}", false},    // not hexadecimal
        {"{feab839f-3407-471a-aa45-bcd41f1bb5f6)", false},
        {"", false},
    };
    // The streamed text identifies which case failed.
    for (const auto& c : cases) EXPECT_EQ(IsGuidText(c.text), c.valid) << c.text;
}

// Only the text after the last ".{" is checked. A bare GUID with no prefix is also accepted, and
// trailing text after the closing brace is rejected.
TEST(EndpointBindingIds, EndpointIdGivesTheGuidAfterTheLastDotBrace) {
    struct Case {
        const char* id;
        bool accepted;
        const char* guid;
    };
    const Case cases[] = {
        {"{0.0.0.00000000}.{feab839f-3407-471a-aa45-bcd41f1bb5f6}", true,
         "{feab839f-3407-471a-aa45-bcd41f1bb5f6}"},
        {"{0.0.1.00000000}.{FEAB839F-3407-471A-AA45-BCD41F1BB5F6}", true,  // capture ids parse too
         "{FEAB839F-3407-471A-AA45-BCD41F1BB5F6}"},
        {"{feab839f-3407-471a-aa45-bcd41f1bb5f6}", true, "{feab839f-3407-471a-aa45-bcd41f1bb5f6}"},
        {"{0.0.0.00000000}.{not-a-guid}", false, ""},
        // The part after the last ".{" decides, even when an earlier part is GUID text.
        {"{0.0.0.00000000}.{feab839f-3407-471a-aa45-bcd41f1bb5f6}.{x}", false, ""},
        {"{0.0.0.00000000}.{feab839f-3407-471a-aa45-bcd41f1bb5f6}x", false, ""},
        {"x.{feab839f-3407-471a-aa45-bcd41f1bb5f6}\\..\\..", false, ""},
        {".{", false, ""},
        {"{", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that a rejected id clears the output to empty rather than
        // leaving it unchanged.
        std::string guid = "stale";
        EXPECT_EQ(ParseRenderEndpointId(c.id, guid), c.accepted) << c.id;
        EXPECT_EQ(guid, c.guid) << c.id;
    }
}

TEST(EndpointBindingIds, ConstantTexts) {
    EXPECT_EQ(RenderApoClsidString(), "{631D9145-CACF-44D7-861B-5D82ADD8C84F}");
    const TextList modes = DefaultProcessingModes();
    // The list is pinned at six entries, with only the first and the last checked by value; every
    // entry must be GUID text.
    ASSERT_EQ(modes.size(), 6u);
    EXPECT_EQ(modes.front(), "{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}");
    EXPECT_EQ(modes.back(), "{9CF2A70B-F377-403B-BD6B-360863E0355C}");
    for (const auto& mode : modes) EXPECT_TRUE(IsGuidText(mode)) << mode;
    // The GUID text goes into the path exactly as given, in its own letter case, as the uppercase
    // example for the record path below also shows.
    EXPECT_EQ(EndpointFxPropertiesPath("{feab839f-3407-471a-aa45-bcd41f1bb5f6}"),
              L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\"
              L"{feab839f-3407-471a-aa45-bcd41f1bb5f6}\\FxProperties");
    EXPECT_EQ(DevBindingRecordPath("{FEAB839F-3407-471A-AA45-BCD41F1BB5F6}"),
              L"SOFTWARE\\Pelwark\\DevBinding\\{FEAB839F-3407-471A-AA45-BCD41F1BB5F6}");
}

}  // namespace
}  // namespace pelwark
