// A fake render endpoint in this prefix's registry: its FxProperties key under a fresh GUID, with
// raw access to its values and to the binder's DevBinding records, and a byte-exact snapshot.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelwark::test {

// Type and exact data bytes of each value under a key.
using ValueSnapshot = std::map<std::wstring, std::pair<DWORD, std::string>>;

extern const wchar_t kChain[];
extern const wchar_t kLegacy[];
extern const wchar_t kModes[];
extern const wchar_t kOffloadModes[];
extern const std::wstring kRenderClsid;

// REG_MULTI_SZ data: each entry, a NUL after each, one more NUL.
std::wstring MultiSz(const std::vector<std::wstring>& entries);
std::wstring DefaultModesMultiSz();
// The data bytes of UTF-16 text as the registry stores it (no terminator added).
std::string Bytes(const std::wstring& units);
std::string SzBytes(const std::wstring& text);  // with its terminator

class EndpointFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void SetValue(const wchar_t* name, DWORD type, const std::wstring& units);
    void SetDword(const wchar_t* name, DWORD value);
    void DeleteValue(const wchar_t* name);
    ValueSnapshot Snapshot() const;
    // Expects the value to hold exactly these bytes with this type.
    void ExpectValue(const wchar_t* name, DWORD type, const std::string& bytes) const;
    bool HasValue(const wchar_t* name) const;

    bool RecordKeyExists() const;
    ValueSnapshot RecordSnapshot() const;
    void SetRecordDword(const wchar_t* name, DWORD value);
    void DeleteRecordValue(const wchar_t* name);

    std::string guid_;
    std::string endpoint_id_;
    std::wstring fx_path_;
    std::wstring record_path_;
};

}  // namespace pelwark::test
