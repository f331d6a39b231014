// A compact JSON writer for the documents the service composes: members in the order written,
// no whitespace, commas placed by the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelwark {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    // An empty key writes a bare value: the top-level object or an array element.
    void BeginObject(std::string_view key = {});
    void EndObject();
    void BeginArray(std::string_view key = {});
    void EndArray();

    void Bool(std::string_view key, bool value);
    void Unsigned(std::string_view key, uint64_t value);
    void Signed(std::string_view key, int32_t value);
    // %g with the given significant digits. A non-finite value, which JSON cannot hold and which
    // another process may have put into the control block, is written 0.
    void Number(std::string_view key, double value, int significant_digits);
    // The text escaped with JsonEscape, in double quotes.
    void String(std::string_view key, std::string_view value);
    // An array of strings, [] when empty.
    void StringArray(std::string_view key, const std::vector<std::string>& values);

private:
    void Key(std::string_view key);

    std::string& out_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
};

}  // namespace pelwark
