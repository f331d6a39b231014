/*
 * Converts EQ settings to and from the EQ JSON document. EqToJson builds the whole document in a
 * string through JsonWriter, then writes it to the stream once. ParseEqRequest finds the bands
 * array with JsonGetArraySlice and walks it one brace pair at a time, passing each object to
 * ReadBand. ReadBand reads and range-checks all four numbers before it stores any of them. Bypass
 * and fade_ms are read from the whole body after every band has been accepted, and each keeps its
 * old value when absent.
 */
#include "eq_json.h"

#include <optional>

#include "json_fields.h"
#include "json_writer.h"

namespace pelwark {

namespace {

constexpr int kEqDigits = 6;
// kCountMessage in ParseEqRequest names 15 in its text, so it must change whenever this count
// changes.
constexpr size_t kBandCount = kControlEqBandCount;

// Both ends are inclusive. A NaN fails both comparisons, so it is out of every range.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

// One band object's members, checked in their fixed order.
bool ReadBand(std::string_view object, EqBand& band, std::string& error) {
    // Each key is looked up only inside this one band's object text, so a member missing here is
    // never taken from a neighbouring band.
    const std::optional<float> type = JsonGetNumber(object, "type");
    const std::optional<float> freq_hz = JsonGetNumber(object, "freq_hz");
    const std::optional<float> gain_db = JsonGetNumber(object, "gain_db");
    const std::optional<float> q = JsonGetNumber(object, "q");
    if (!type || !freq_hz || !gain_db || !q) {
        error = "each band needs type, freq_hz, gain_db and q";
        return false;
    }
    // The check runs on the float before truncation, so 8.0 passes and 8.5 fails, while 7.9 passes
    // and is stored as 7.
    if (!InRange(*type, 0.0f, 8.0f)) {
        error = "band type must be 0..8";
        return false;
    }
    if (!InRange(*freq_hz, 20.0f, 20000.0f)) {
        error = "freq_hz must be 20..20000";
        return false;
    }
    if (!InRange(*gain_db, -30.0f, 30.0f)) {
        error = "gain_db must be -30..30";
        return false;
    }
    if (!InRange(*q, 0.1f, 18.0f)) {
        error = "q must be 0.1..18";
        return false;
    }
    // Nothing is stored until all four checks pass, so a failing band leaves target.bands[n] as it
    // was. Bands before it keep their new values.
    band.type = static_cast<uint32_t>(*type);  // truncation toward zero: 2.9 is 2
    band.freq_hz = *freq_hz;
    band.gain_db = *gain_db;
    band.q = *q;
    return true;
}

}  // namespace

void EqToJson(std::ostream& sink, const EqSettings& settings) {
    std::string out;
    out.reserve(1024);
    JsonWriter json(out);
    json.BeginObject();
    json.Bool("bypass", settings.bypass);
    json.Number("fade_ms", settings.fade_ms, kEqDigits);
    // Every element of settings.bands is written, in order, as one object in the array.
    json.BeginArray("bands");
    for (const EqBand& band : settings.bands) {
        json.BeginObject();
        json.Unsigned("type", band.type);
        json.Number("freq_hz", band.freq_hz, kEqDigits);
        json.Number("gain_db", band.gain_db, kEqDigits);
        json.Number("q", band.q, kEqDigits);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    sink << out;
}

bool ParseEqRequest(std::string_view body, EqSettings& target, std::string& error) {
    const std::optional<std::string_view> bands = JsonGetArraySlice(body, "bands");
    if (!bands) {
        error = "bands must be an array";
        return false;
    }
    const std::string_view text = *bands;
    const char* const kCountMessage = "bands must contain exactly 15 entries";
    size_t p = 0;
    size_t n = 0;
    // Each round takes the next '{' and the first '}' after it as one band. Commas and whitespace
    // between objects are skipped unchecked.
    while (n < kBandCount) {
        if (p >= text.size()) {
            error = kCountMessage;
            return false;
        }
        const size_t open = text.find('{', p);
        if (open == std::string_view::npos) {
            error = kCountMessage;
            return false;
        }
        // Band objects do not nest: the first '}' ends one.
        const size_t close = text.find('}', open);
        if (close == std::string_view::npos) {
            error = "malformed band object";
            return false;
        }
        // The slice includes both braces. On failure ReadBand has already set error.
        if (!ReadBand(text.substr(open, close - open + 1), target.bands[n], error)) return false;
        ++n;
        p = close + 1;
        // Running out of text ends the loop early. The count check below then reports too few
        // bands.
        if (p >= text.size()) break;
    }
    // A 16th object makes the loop stop at n == 15 with a '{' still ahead, so an array that is too
    // long gets the same message as one that is too short.
    if (n != kBandCount || (p < text.size() && text.find('{', p) != std::string_view::npos)) {
        error = kCountMessage;
        return false;
    }

    // A bypass that is absent or not a literal true or false leaves target.bypass unchanged.
    if (const std::optional<bool> bypass = JsonGetBool(body, "bypass")) target.bypass = *bypass;
    if (const std::optional<float> fade_ms = JsonGetNumber(body, "fade_ms")) {
        // This check runs after the bands are already stored, so a bad fade_ms returns false with
        // the new bands in target.
        if (!InRange(*fade_ms, 1.0f, 200.0f)) {
            error = "fade_ms must be 1..200";
            return false;
        }
        target.fade_ms = *fade_ms;
    }
    return true;
}

}  // namespace pelwark
