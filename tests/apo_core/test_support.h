// Shared helpers of the effect-library core tests: built test libraries staged into scratch
// directories, files, and the probes of the stand-in libraries.
#ifndef PELWARK_TESTS_APO_CORE_TEST_SUPPORT_H
#define PELWARK_TESTS_APO_CORE_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp_abi.h"
#include "dynamic_library.h"

namespace apo_test {

namespace fs = std::filesystem;

// The directory of the running test program, where every built library lands.
fs::path BinDirectory();

// A fresh directory, removed with its contents at destruction.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// File name of a test library built by this directory ("fake_nrx_full" -> fake_nrx_full.so/.dll).
std::string TestLibraryFileName(const std::string& base);

// Copies a built library into dir (under the same name) and returns the copy's path.
fs::path StageLibrary(const fs::path& dir, const std::string& file_name);
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const fs::path& path);

// A library staged with a weights file beside it (the stand-in engine accepts any bytes).
fs::path StageFakeEngine(const fs::path& dir, const std::string& variant = "fake_nrx_full",
                         std::vector<uint8_t> weights = {1, 2, 3, 4});
// The system's own engine library staged with the reference weights beside it.
fs::path StageRealEngine(const fs::path& dir);

// Keeps a staged library loaded and hands out one of its exports (the probe).
class LoadedLibrary {
public:
    explicit LoadedLibrary(const fs::path& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    template <typename T>
    T* Probe(const char* export_name) const {
        using ProbeFn = T* (*)();
        auto fn = reinterpret_cast<ProbeFn>(pelwark::windows_apo::FindLibraryExport(handle_, export_name));
        return fn ? fn() : nullptr;
    }

private:
    pelwark::windows_apo::LibraryHandle handle_ = nullptr;
};

std::wstring Wide(const fs::path& path);

// A block record of size 88 with every other field 0.
DspProcessArgs MakeArgs(const float* input, float* output, uint32_t frames, uint32_t flags = 0);

unsigned long ProcessId();

}  // namespace apo_test

#endif
