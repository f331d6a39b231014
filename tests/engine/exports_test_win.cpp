// nrx.dll as the effect library meets it: the export table (22 names, ordinals 1..22 in
// alphabetical order) and a short run through functions bound by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nrx.h"
#include "weights_blob_writer.h"

namespace {

// Names are in ascending byte order, the order of the export name table, and the name at index i
// must carry ordinal i + 1.
const char* const kExports[] = {
    "nrx_create",         "nrx_destroy",         "nrx_eq_get_all",          "nrx_eq_get_band",
    "nrx_eq_get_bypass",  "nrx_eq_get_fade_ms",  "nrx_eq_set_all",          "nrx_eq_set_band",
    "nrx_eq_set_bypass",  "nrx_eq_set_fade_ms",  "nrx_get_latency",         "nrx_get_version",
    "nrx_process",        "nrx_process_interleaved", "nrx_query",           "nrx_reset",
    "nrx_set_bypass",     "nrx_set_gain_db",     "nrx_set_limiter",         "nrx_set_mask_smoothing",
    "nrx_set_output_trim_db", "nrx_set_stereo_link",
};

// Loads the DLL for the test's lifetime and frees it on destruction. get() returns null when the
// load failed, and each test asserts against that before use.
class Library {
public:
    Library() : module_(LoadLibraryW(L"nrx.dll")) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    template <typename F>
    F bind(const char* name) const {
        // Converts the FARPROC to the typed pointer by way of void*. The result is null for a name
        // the DLL does not export.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

TEST(EngineDll, ExportsTwentyTwoNamesWithAlphabeticalOrdinals) {
    Library lib;
    ASSERT_NE(lib.get(), nullptr) << "nrx.dll not found beside the test";
    // The module handle is the image base, so the headers are read in place: DOS header, then the
    // 64-bit NT headers at e_lfanew, then the export directory at its RVA.
    const auto* base = reinterpret_cast<const unsigned char*>(lib.get());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "nrx.dll");
    EXPECT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 22u);
    ASSERT_EQ(exports->NumberOfNames, 22u);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < 22; ++i) {
        const char* name = reinterpret_cast<const char*>(base + names[i]);
        EXPECT_STREQ(name, kExports[i]);
        // AddressOfNameOrdinals holds indexes relative to Base, so adding Base gives the ordinal
        // itself.
        EXPECT_EQ(ordinals[i] + exports->Base, i + 1) << name;
        // An integer below 0x10000 passed as the name makes GetProcAddress look it up as an
        // ordinal.
        FARPROC by_ordinal = GetProcAddress(lib.get(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(i + 1)));
        EXPECT_NE(by_ordinal, nullptr) << name;
        EXPECT_EQ(by_ordinal, GetProcAddress(lib.get(), kExports[i])) << name;
    }
}

// Create, configure and process through the DLL, as the effect's algorithm host does; this runs
// the CPU's fastest kernels inside the DLL.
TEST(EngineDll, RunsThroughFunctionsBoundByName) {
    Library lib;
    ASSERT_NE(lib.get(), nullptr);
    // decltype of the header's declarations makes each bound pointer carry the header's exact
    // signature.
    auto create = lib.bind<decltype(&nrx_create)>("nrx_create");
    auto destroy = lib.bind<decltype(&nrx_destroy)>("nrx_destroy");
    auto set_bypass = lib.bind<decltype(&nrx_set_bypass)>("nrx_set_bypass");
    auto set_gain = lib.bind<decltype(&nrx_set_gain_db)>("nrx_set_gain_db");
    auto set_link = lib.bind<decltype(&nrx_set_stereo_link)>("nrx_set_stereo_link");
    auto process = lib.bind<decltype(&nrx_process_interleaved)>("nrx_process_interleaved");
    auto latency = lib.bind<decltype(&nrx_get_latency)>("nrx_get_latency");
    ASSERT_TRUE(create && destroy && set_bypass && set_gain && set_link && process && latency);

    const std::vector<uint8_t> blob = nrx_tools::WeightsBlobWriter().bytes();
    // The engine is created at 30 dB of gain, and the gain is then set to 0 through the bound
    // setter.
    const nrx_config config = {44100, 2, 0, 30.0f};
    nrx_handle* h = nullptr;
    ASSERT_EQ(create(&config, blob.data(), blob.size(), &h), NRX_OK);
    EXPECT_EQ(set_bypass(h, 1), NRX_OK);
    EXPECT_EQ(set_gain(h, 0.0f), NRX_OK);
    // 256 samples of latency with low_latency 0.
    EXPECT_EQ(latency(h), 256u);
    std::vector<float> audio(2 * 4410);
    // A deterministic pattern in [-0.5, 0.5).
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>((i * 7919 % 1000) / 1000.0 - 0.5);
    // The same buffer is processed again in place under each stereo link mode.
    for (uint32_t mode : {1u, 0u, 2u}) {
        EXPECT_EQ(set_link(h, mode), NRX_OK);
        EXPECT_EQ(process(h, audio.data(), audio.data(), 4410), NRX_OK);
    }
    // v == v is false only for NaN.
    for (float v : audio) ASSERT_TRUE(v == v);
    destroy(h);
}

}  // namespace
