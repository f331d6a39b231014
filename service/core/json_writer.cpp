/*
 * Writes compact JSON straight into the caller's string. first_ holds one flag for each open
 * object or array. Key writes a comma before every value except the first in its container, then
 * the quoted key if one is given. Each Begin must therefore be closed by its matching End in
 * reverse order, and every value goes through Key. Keys are written without escaping, while String
 * values are escaped.
 */
#include "json_writer.h"

#include <cmath>

#include "json_fields.h"
#include "number_format.h"

namespace pelwark {

void JsonWriter::Key(std::string_view key) {
    // At the top level first_ is empty, so no comma is ever written there.
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        // For example, writing "a" then "b" in one object clears the flag after "a", so "b" is
        // preceded by ',' and the result is {"a":1,"b":2}.
        first_.back() = false;
    }
    if (!key.empty()) {
        out_.push_back('"');
        out_ += key;
        out_ += "\":";
    }
}

void JsonWriter::BeginObject(std::string_view key) {
    Key(key);
    out_.push_back('{');
    // The new flag is pushed after the brace, so the container's first member gets no comma.
    first_.push_back(true);
}

void JsonWriter::EndObject() {
    out_.push_back('}');
    first_.pop_back();
}

void JsonWriter::BeginArray(std::string_view key) {
    Key(key);
    out_.push_back('[');
    first_.push_back(true);
}

void JsonWriter::EndArray() {
    out_.push_back(']');
    first_.pop_back();
}

void JsonWriter::Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
}

void JsonWriter::Unsigned(std::string_view key, uint64_t value) {
    Key(key);
    out_ += std::to_string(value);
}

void JsonWriter::Signed(std::string_view key, int32_t value) {
    Key(key);
    out_ += std::to_string(value);
}

void JsonWriter::Number(std::string_view key, double value, int significant_digits) {
    Key(key);
    out_ += std::isfinite(value) ? FormatGeneral(value, significant_digits) : "0";
}

void JsonWriter::String(std::string_view key, std::string_view value) {
    Key(key);
    out_.push_back('"');
    out_ += JsonEscape(value);
    out_.push_back('"');
}

void JsonWriter::StringArray(std::string_view key, const std::vector<std::string>& values) {
    BeginArray(key);
    // Elements are written with empty keys, so each is a bare quoted value.
    for (const std::string& value : values) String({}, value);
    EndArray();
}

}  // namespace pelwark
