#include "endpoint_fixture.h"

#include "wine_test_support.h"

namespace pelwark::test {
namespace {

const wchar_t kRenderRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\";
// A property of the endpoint that the binder has no business with.
const wchar_t kUnrelated[] = L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

ValueSnapshot ReadAllValues(const std::wstring& path) {
    ValueSnapshot values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS) {
        return values;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        BYTE data[4096];
        DWORD size = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        values[std::wstring(name, name_length)] = {type, std::string(reinterpret_cast<char*>(data), size)};
    }
    RegCloseKey(key);
    return values;
}

HKEY CreateKey(const std::wstring& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

}  // namespace

const wchar_t kChain[] = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14";
const wchar_t kLegacy[] = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},6";
const wchar_t kModes[] = L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},6";
const wchar_t kOffloadModes[] = L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},12";
const std::wstring kRenderClsid = L"{631D9145-CACF-44D7-861B-5D82ADD8C84F}";

std::wstring MultiSz(const std::vector<std::wstring>& entries) {
    std::wstring data;
    for (const auto& entry : entries) data += entry + L'\0';
    return data + L'\0';
}

std::wstring DefaultModesMultiSz() {
    return MultiSz({L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}", L"{4780004E-7133-41D8-8C74-660DADD2C0EE}",
                    L"{B26FEB0D-EC94-477C-9494-D1AB8E753F6E}", L"{98951333-B9CD-48B1-A0A3-FF40682D73F7}",
                    L"{FC1CFC9B-B9D6-4CFA-B5E0-4BB2166878B2}", L"{9CF2A70B-F377-403B-BD6B-360863E0355C}"});
}

std::string Bytes(const std::wstring& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

std::string SzBytes(const std::wstring& text) { return Bytes(text + L'\0'); }

void EndpointFixture::SetUp() {
    guid_ = NewGuidText();
    endpoint_id_ = "{0.0.0.00000000}." + guid_;
    fx_path_ = kRenderRoot + Wide(guid_) + L"\\FxProperties";
    record_path_ = L"SOFTWARE\\Pelwark\\DevBinding\\" + Wide(guid_);
    RegCloseKey(CreateKey(fx_path_));
    SetValue(kUnrelated, REG_SZ, std::wstring(L"keep me") + L'\0');
}

void EndpointFixture::TearDown() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kRenderRoot + Wide(guid_)).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, record_path_.c_str());
}

void EndpointFixture::SetValue(const wchar_t* name, DWORD type, const std::wstring& units) {
    HKEY key = CreateKey(fx_path_);
    const std::string bytes = Bytes(units);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void EndpointFixture::SetDword(const wchar_t* name, DWORD value) {
    HKEY key = CreateKey(fx_path_);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void EndpointFixture::DeleteValue(const wchar_t* name) {
    HKEY key = CreateKey(fx_path_);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

ValueSnapshot EndpointFixture::Snapshot() const { return ReadAllValues(fx_path_); }

void EndpointFixture::ExpectValue(const wchar_t* name, DWORD type, const std::string& bytes) const {
    const ValueSnapshot values = Snapshot();
    const auto found = values.find(name);
    ASSERT_NE(found, values.end()) << "missing value";
    EXPECT_EQ(found->second.first, type);
    EXPECT_EQ(found->second.second, bytes);
}

bool EndpointFixture::HasValue(const wchar_t* name) const { return Snapshot().count(name) != 0; }

bool EndpointFixture::RecordKeyExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, record_path_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

ValueSnapshot EndpointFixture::RecordSnapshot() const { return ReadAllValues(record_path_); }

void EndpointFixture::SetRecordDword(const wchar_t* name, DWORD value) {
    HKEY key = CreateKey(record_path_);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void EndpointFixture::DeleteRecordValue(const wchar_t* name) {
    HKEY key = CreateKey(record_path_);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

}  // namespace pelwark::test
