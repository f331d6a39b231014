/*
 * Tests that EqToJson writes the expected JSON text and that ParseEqRequest accepts, rejects and
 * stores equalizer requests as expected. The helpers at the top build request bodies as strings:
 * Band wraps members in braces, GoodBand supplies one band inside every checked range, and Body
 * joins 15 or some other number of bands with optional replacements and trailing members. Each
 * parse test hands ParseEqRequest a body, a target EqSettings and an error string, then checks the
 * returned flag, the exact error text and which fields of the target changed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>

#include "eq_json.h"

namespace pelwark {
namespace {

// Collects what EqToJson writes to a stream, so the tests can compare or search whole documents as
// strings.
std::string ToJson(const EqSettings& settings) {
    std::ostringstream out;
    EqToJson(out, settings);
    return out.str();
}

std::string Band(const std::string& members) { return "{" + members + "}"; }

// Every value here is inside the ranges tested below: type 1 of 0..8, 1000 Hz of 20..20000, 3 dB
// of -30..30, q 1 of 0.1..18.
std::string GoodBand() { return Band(R"("type":1,"freq_hz":1000,"gain_db":3,"q":1)"); }

// A body with `count` bands, some replaced by special ones, and more members after the array.
std::string Body(size_t count, const std::string& tail = "",
                 const std::map<size_t, std::string>& special = {}) {
    // Map keys at or above count are never reached, so replacements beyond the last band have no
    // effect.
    std::string body = "{\"bands\":[";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) body += ",";
        const auto found = special.find(i);
        body += found != special.end() ? found->second : GoodBand();
    }
    // The tail goes after the closing bracket and must bring its own leading comma, e.g.
    // R"(,"fade_ms":200)".
    return body + "]" + tail + "}";
}

TEST(EqJson, DefaultDocument) {
    std::string expected = "{\"bypass\":true,\"fade_ms\":20,\"bands\":[";
    for (int i = 0; i < 15; ++i) {
        if (i > 0) expected += ",";
        expected += "{\"type\":0,\"freq_hz\":1000,\"gain_db\":0,\"q\":0.707}";
    }
    expected += "]}";
    // Whole numbers are expected without a decimal point (20, 1000, 0), and the default q as
    // 0.707.
    EXPECT_EQ(ToJson(EqSettings()), expected);
}

TEST(EqJson, DocumentRoundTripsThroughTheParser) {
    EqSettings settings;
    settings.bypass = false;
    settings.fade_ms = 33.33f;
    for (uint32_t i = 0; i < 15; ++i) {
        // Values are chosen to stay in range: type i % 9 covers 0..8, freq reaches 20 + 1234.567 *
        // 14 ≈ 17303.9 Hz, gain reaches -30 + 4.1 * 14 = 27.4 dB, and q for i ≥ 1 reaches 14.1.
        // Only band 0 carries a q needing more than six digits.
        settings.bands[i] = EqBand{i % 9, 20.0f + 1234.567f * static_cast<float>(i), -30.0f + 4.1f * static_cast<float>(i),
                                   i == 0 ? 0.70710677f : 0.1f + static_cast<float>(i)};
    }
    const std::string json = ToJson(settings);
    // Band 0's q of 0.70710677 is expected to appear rounded to six significant digits.
    EXPECT_NE(json.find("\"q\":0.707107"), std::string::npos);
    EXPECT_NE(json.find("\"fade_ms\":33.33"), std::string::npos);
    EqSettings parsed;
    std::string error;
    ASSERT_TRUE(ParseEqRequest(json, parsed, error)) << error;
    EXPECT_FALSE(parsed.bypass);
    EXPECT_EQ(parsed.fade_ms, 33.33f);
    // The parsed q equals the float nearest to the written text, not the value that was written.
    EXPECT_EQ(parsed.bands[0].q, 0.707107f);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(parsed.bands[i].type, settings.bands[i].type);
        // A relative tolerance follows from six significant digits: for 17303.9 Hz it allows about
        // 0.17 Hz.
        EXPECT_NEAR(parsed.bands[i].freq_hz, settings.bands[i].freq_hz, settings.bands[i].freq_hz * 1e-5);
        EXPECT_NEAR(parsed.bands[i].gain_db, settings.bands[i].gain_db, 1e-4);
    }
    EXPECT_EQ(ToJson(parsed), json);  // the 6-digit text is a fixed point
}

// The EQ is read from a block that another process maps too: what JSON cannot hold is written 0,
// as in the other documents.
TEST(EqJson, NonFiniteValuesAreWrittenAsZero) {
    EqSettings settings;
    settings.bands[0].freq_hz = std::numeric_limits<float>::quiet_NaN();
    settings.bands[1].gain_db = std::numeric_limits<float>::infinity();
    settings.bands[2].q = -std::numeric_limits<float>::infinity();
    const std::string json = ToJson(settings);
    // The three bands appear in order with each non-finite field replaced by 0, while band 0 keeps
    // its default q of 0.707.
    EXPECT_NE(json.find("{\"type\":0,\"freq_hz\":0,\"gain_db\":0,\"q\":0.707},"
                        "{\"type\":0,\"freq_hz\":1000,\"gain_db\":0,\"q\":0.707},"
                        "{\"type\":0,\"freq_hz\":1000,\"gain_db\":0,\"q\":0}"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
}

// Each case pins both the outcome and which message wins when several checks fail. These are the
// expected orders: "bands must be an array" before the count, band contents before the count, the
// count before fade_ms, bands in index order, and type before the other band fields. Range ends
// are inclusive, and fractional types such as -0.5 and 8.5 are judged before any truncation.
TEST(EqJson, ChecksInOrderWithTheirMessages) {
    const struct {
        const char* name;
        std::string body;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"15 bands", Body(15), nullptr},
        {"14 bands", Body(14), "bands must contain exactly 15 entries"},
        {"16 bands", Body(16), "bands must contain exactly 15 entries"},
        {"empty array", R"({"bands":[]})", "bands must contain exactly 15 entries"},
        {"bands an object", R"({"bands":{"type":1}})", "bands must be an array"},
        {"bands a number", R"({"bands":3})", "bands must be an array"},
        {"no bands", R"({"bypass":true})", "bands must be an array"},
        {"unclosed band", R"({"bands":[{"type":1,"freq_hz":20 ]})", "malformed band object"},
        {"first band decides",
         Body(15, "", {{0, Band(R"("type":1,"freq_hz":1000,"gain_db":0)")},
                       {1, Band(R"("type":9,"freq_hz":1000,"gain_db":0,"q":1)")}}),
         "each band needs type, freq_hz, gain_db and q"},
        {"type as string", Body(15, "", {{3, Band(R"("type":"3","freq_hz":1000,"gain_db":0,"q":1)")}}),
         "each band needs type, freq_hz, gain_db and q"},
        {"type -0.5", Body(15, "", {{3, Band(R"("type":-0.5,"freq_hz":1000,"gain_db":0,"q":1)")}}), "band type must be 0..8"},
        {"type 8.5", Body(15, "", {{3, Band(R"("type":8.5,"freq_hz":1000,"gain_db":0,"q":1)")}}), "band type must be 0..8"},
        {"type before freq", Body(15, "", {{3, Band(R"("type":9,"freq_hz":1,"gain_db":99,"q":0)")}}), "band type must be 0..8"},
        {"freq 19.99", Body(15, "", {{3, Band(R"("type":0,"freq_hz":19.99,"gain_db":0,"q":1)")}}), "freq_hz must be 20..20000"},
        {"freq 20000.01", Body(15, "", {{3, Band(R"("type":0,"freq_hz":20000.01,"gain_db":0,"q":1)")}}), "freq_hz must be 20..20000"},
        {"gain 30.01", Body(15, "", {{3, Band(R"("type":1,"freq_hz":100,"gain_db":30.01,"q":1)")}}), "gain_db must be -30..30"},
        {"q 0.09", Body(15, "", {{3, Band(R"("type":1,"freq_hz":100,"gain_db":0,"q":0.09)")}}), "q must be 0.1..18"},
        {"q 18.01", Body(15, "", {{3, Band(R"("type":1,"freq_hz":100,"gain_db":0,"q":18.01)")}}), "q must be 0.1..18"},
        {"ends of every range", Body(15, R"(,"fade_ms":200)", {{3, Band(R"("type":8,"freq_hz":20000,"gain_db":-30,"q":18)")}}), nullptr},
        {"low ends", Body(15, R"(,"fade_ms":1)", {{3, Band(R"("type":0,"freq_hz":20,"gain_db":30,"q":0.1)")}}), nullptr},
        {"fade 0.5", Body(15, R"(,"fade_ms":0.5)"), "fade_ms must be 1..200"},
        {"fade 200.5", Body(15, R"(,"fade_ms":200.5)"), "fade_ms must be 1..200"},
        {"band errors before fade", Body(14, R"(,"fade_ms":0)"), "bands must contain exactly 15 entries"},
        {"band error before count", Body(14, "", {{2, Band(R"("type":1,"freq_hz":5,"gain_db":0,"q":1)")}}), "freq_hz must be 20..20000"},
        {"nested object ends a band", Body(15, "", {{3, Band(R"("type":1,"x":{"y":1},"freq_hz":100,"gain_db":0,"q":1)")}}),
         "each band needs type, freq_hz, gain_db and q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EqSettings target;
        std::string error;
        const bool ok = ParseEqRequest(c.body, target, error);
        // A null expected message means acceptance, and the error text is printed when the outcome
        // differs.
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            // The message must match character for character, not just be non-empty.
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(EqJson, StoresBandsAndKeepsWhatTheBodyOmits) {
    EqSettings target;
    target.bypass = false;
    target.fade_ms = 55.0f;
    std::string error;
    // The body mixes cases: a quoted "true" for bypass, no fade_ms, a fractional type, and an
    // unknown "extra" member in band 4.
    const std::string body = Body(15, R"(,"bypass":"true")", {{4, Band(R"("type":2.7,"freq_hz":250.5,"gain_db":-6,"q":2,"extra":1)")}});
    ASSERT_TRUE(ParseEqRequest(body, target, error)) << error;
    EXPECT_FALSE(target.bypass);        // a quoted true is no bool
    EXPECT_EQ(target.fade_ms, 55.0f);   // absent: kept
    // A type of 2.7 passes the 0..8 check and is stored truncated to 2.
    EXPECT_EQ(target.bands[4].type, 2u);
    EXPECT_EQ(target.bands[4].freq_hz, 250.5f);
    EXPECT_EQ(target.bands[4].gain_db, -6.0f);
    // Bands without a replacement come from GoodBand, so their type is 1.
    EXPECT_EQ(target.bands[0].type, 1u);

    // The same target is parsed again, showing that fields present in a body overwrite the values
    // kept from the first call.
    ASSERT_TRUE(ParseEqRequest(Body(15, R"(,"bypass":true,"fade_ms":33.33)"), target, error));
    EXPECT_TRUE(target.bypass);
    EXPECT_EQ(target.fade_ms, 33.33f);  // kept as parsed
}

}  // namespace
}  // namespace pelwark
