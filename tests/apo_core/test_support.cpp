#include "test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "reference_weights.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace apo_test {

fs::path BinDirectory() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, length)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

ScratchDirectory::ScratchDirectory() {
    static std::atomic<unsigned> counter{0};
    const unsigned long process = ProcessId();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() / ("pelwark-apo-core-" + std::to_string(process) + "-" +
                                         std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TestLibraryFileName(const std::string& base) { return base + TEST_LIBRARY_SUFFIX; }

fs::path StageLibrary(const fs::path& dir, const std::string& file_name) {
    const fs::path target = dir / file_name;
    fs::copy_file(BinDirectory() / file_name, target, fs::copy_options::overwrite_existing);
    return target;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path StageFakeEngine(const fs::path& dir, const std::string& variant, std::vector<uint8_t> weights) {
    const fs::path library = StageLibrary(dir, TestLibraryFileName(variant));
    WriteBytes(dir / "model_weights.bin", weights);
    return library;
}

fs::path StageRealEngine(const fs::path& dir) {
    const fs::path library = StageLibrary(dir, NRX_FILE_NAME);
    WriteBytes(dir / "model_weights.bin", nrx_tools::reference_weights().bytes());
    return library;
}

LoadedLibrary::LoadedLibrary(const fs::path& path) {
    uint32_t error = 0;
    handle_ = pelwark::windows_apo::LoadLibraryByPath(Wide(path), error);
    if (!handle_) throw std::runtime_error("cannot load " + path.string());
}

LoadedLibrary::~LoadedLibrary() { pelwark::windows_apo::FreeLibraryHandle(handle_); }

std::wstring Wide(const fs::path& path) { return path.wstring(); }

DspProcessArgs MakeArgs(const float* input, float* output, uint32_t frames, uint32_t flags) {
    DspProcessArgs args{};
    args.size = sizeof(DspProcessArgs);
    args.flags = flags;
    args.input = input;
    args.output = output;
    args.frames = frames;
    return args;
}

unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace apo_test
