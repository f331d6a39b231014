// The host probes on this test's own Wine prefix: the render class registered there with files
// present or missing, the protected audio engine switch, and a stand-in "audiodg.exe".
#include "host_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "wide_text_lists.h"
#include "wine_test_support.h"

namespace pelwark::test {
namespace {

namespace fs = std::filesystem;

const wchar_t kClassKey[] = L"SOFTWARE\\Classes\\CLSID\\{631D9145-CACF-44D7-861B-5D82ADD8C84F}";
const wchar_t kAudioKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Audio";
const wchar_t kApo[] = L"pelwark_windows_apo.dll";
const wchar_t kEngine[] = L"nrx.dll";
const wchar_t kWeights[] = L"model_weights.bin";

void SetHklmValue(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

class HostStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        dir_ = std::wstring(current) + L"\\host-files";
        CleanUp();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (engine_.hProcess != nullptr) {
            TerminateProcess(engine_.hProcess, 0);
            WaitForSingleObject(engine_.hProcess, 5000);
            CloseHandle(engine_.hProcess);
            CloseHandle(engine_.hThread);
        }
        CleanUp();
    }
    void CleanUp() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAudioKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DisableProtectedAudioDG");
            RegCloseKey(key);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void Register(const std::wstring& path) {
        const std::wstring key = std::wstring(kClassKey) + L"\\InprocServer32";
        SetHklmValue(key.c_str(), nullptr, REG_SZ, path.c_str(),
                     static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    void AddFile(const wchar_t* name) { std::ofstream(fs::path(dir_) / name) << "x"; }
    void AddDirectory(const wchar_t* name) { fs::create_directories(fs::path(dir_) / name); }

    // Starts the stand-in engine process as "audiodg.exe", loading the named copies of the dummy
    // module from the scratch directory, and waits until it has loaded them.
    void StartEngine(const std::vector<const wchar_t*>& modules, bool suspended = false) {
        const std::wstring image = dir_ + L"\\audiodg.exe";
        ASSERT_TRUE(CopyFileW((ProgramDirectory() + L"\\binding_engine_host.exe").c_str(), image.c_str(),
                              FALSE));
        std::wstring command = L"\"" + image + L"\"";
        for (const wchar_t* module : modules) {
            const std::wstring path = dir_ + L"\\" + module;
            ASSERT_TRUE(CopyFileW((ProgramDirectory() + L"\\binding_dummy_module.dll").c_str(),
                                  path.c_str(), FALSE));
            command += L" \"" + path + L"\"";
        }
        HANDLE output = StartWithOutputPipe(command, suspended ? CREATE_SUSPENDED : 0, engine_);
        ASSERT_NE(output, nullptr);
        if (!suspended) {
            char text[16] = {};
            DWORD got = 0;
            EXPECT_TRUE(ReadFile(output, text, 6, &got, nullptr) && std::string(text, got) == "ready\n")
                << "the stand-in engine did not load its modules";
        }
        CloseHandle(output);
    }

    std::wstring dir_;
    PROCESS_INFORMATION engine_{};
};

TEST_F(HostStatusTest, RegisteredLibraryAndTheEngineFilesBesideIt) {
    struct Case {
        const char* name;
        bool registered;
        std::vector<const wchar_t*> files;
        std::vector<const wchar_t*> directories;
        bool apo_present;
        bool algorithm_present;
        bool engine_present;
        bool weights_present;
    };
    const Case cases[] = {
        {"not registered", false, {kApo, kEngine, kWeights}, {}, false, false, false, false},
        {"everything there", true, {kApo, kEngine, kWeights}, {}, true, true, true, true},
        {"library missing", true, {kEngine, kWeights}, {}, false, true, true, true},
        {"weights missing", true, {kApo, kEngine}, {}, true, false, true, false},
        {"engine missing", true, {kApo, kWeights}, {}, true, false, false, true},
        {"both engine files missing", true, {kApo}, {}, true, false, false, false},
        {"engine name is a directory", true, {kApo, kWeights}, {kEngine}, true, false, false, true},
        {"library name is a directory", true, {kEngine, kWeights}, {kApo}, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanUp();
        fs::create_directories(dir_);
        for (const wchar_t* file : c.files) AddFile(file);
        for (const wchar_t* directory : c.directories) AddDirectory(directory);
        const std::wstring path = dir_ + L"\\" + kApo;
        if (c.registered) Register(path);

        const ApoHostStatus status = GetApoHostStatus();
        EXPECT_EQ(status.clsid_registered, c.registered);
        EXPECT_EQ(status.apo_dll_path, c.registered ? WideToAscii(path) : "");
        EXPECT_EQ(status.apo_dll_present, c.apo_present);
        EXPECT_EQ(status.algorithm_present, c.algorithm_present);
        EXPECT_EQ(status.engine_library_present, c.engine_present);
        EXPECT_EQ(status.weights_file_present, c.weights_present);
    }
}

TEST_F(HostStatusTest, PathsWithForwardSlashesAndOverlongPaths) {
    for (const wchar_t* file : {kApo, kEngine, kWeights}) AddFile(file);
    std::wstring slashed = dir_ + L"\\" + kApo;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    Register(slashed);
    ApoHostStatus status = GetApoHostStatus();
    EXPECT_TRUE(status.apo_dll_present);
    EXPECT_TRUE(status.algorithm_present);

    // 259 characters fit the probe's buffer; 260 do not and read as not registered.
    const std::wstring padded = L"C:\\" + std::wstring(252, L'p') + L".dll";
    ASSERT_EQ(padded.size(), 259u);
    Register(padded);
    status = GetApoHostStatus();
    EXPECT_TRUE(status.clsid_registered);
    EXPECT_EQ(status.apo_dll_path.size(), 259u);
    Register(padded + L"x");
    status = GetApoHostStatus();
    EXPECT_FALSE(status.clsid_registered);
    EXPECT_EQ(status.apo_dll_path, "");
}

TEST_F(HostStatusTest, ProtectedAudioEngineIsOffOnlyForTheDword1) {
    EXPECT_FALSE(GetApoHostStatus().protected_audio_dg_disabled);
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        bool disabled;
    };
    const Case cases[] = {
        {"DWORD 1", REG_DWORD, {1, 0, 0, 0}, true},
        {"DWORD 0", REG_DWORD, {0, 0, 0, 0}, false},
        {"DWORD 2", REG_DWORD, {2, 0, 0, 0}, false},
        {"string 1", REG_SZ, {'1', 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHklmValue(kAudioKey, L"DisableProtectedAudioDG", c.type, c.data.data(),
                     static_cast<DWORD>(c.data.size()));
        EXPECT_EQ(GetApoHostStatus().protected_audio_dg_disabled, c.disabled);
    }
}

TEST_F(HostStatusTest, NoAudioEngineProcess) {
    const AudioEngineStatus status = GetAudioEngineStatus();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.process_id, 0u);
    EXPECT_FALSE(status.apo_loaded);
    EXPECT_FALSE(status.algorithm_loaded);
    EXPECT_EQ(status.error_code, 0);
}

TEST_F(HostStatusTest, AudioEngineWithBothLibrariesLoaded) {
    StartEngine({kApo, kEngine});
    const AudioEngineStatus status = GetAudioEngineStatus();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.process_id, engine_.dwProcessId);
    EXPECT_TRUE(status.apo_loaded);
    EXPECT_TRUE(status.algorithm_loaded);
    EXPECT_TRUE(EqualsNoCase(status.apo_module_path, WideToAscii(dir_ + L"\\" + kApo)))
        << status.apo_module_path;
    EXPECT_EQ(status.error_code, 0);
}

TEST_F(HostStatusTest, AudioEngineWithOnlyTheEngineLibrary) {
    StartEngine({kEngine});
    const AudioEngineStatus status = GetAudioEngineStatus();
    EXPECT_TRUE(status.running);
    EXPECT_FALSE(status.apo_loaded);
    EXPECT_TRUE(status.algorithm_loaded);
    EXPECT_EQ(status.apo_module_path, "");
}

// A process that has not run its loader yet cannot be listed: Wine refuses the module snapshot
// with ERROR_NOACCESS, Windows with ERROR_PARTIAL_COPY.
TEST_F(HostStatusTest, RefusedModuleSnapshot) {
    StartEngine({}, true);
    const AudioEngineStatus status = GetAudioEngineStatus();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.process_id, engine_.dwProcessId);
    EXPECT_FALSE(status.apo_loaded);
    EXPECT_FALSE(status.algorithm_loaded);
    EXPECT_LT(status.error_code, 0) << HresultText(status.error_code);
}

}  // namespace
}  // namespace pelwark::test
