// The algorithm host: one engine library on disk (plug-in table or the nrx compatibility
// backend) and one engine instance created from it, driven through a single set of operations.
#ifndef PELWARK_APO_ALGORITHM_HOST_H
#define PELWARK_APO_ALGORITHM_HOST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control_records.h"
#include "dsp_abi.h"
#include "dynamic_library.h"
#include "nrx.h"

namespace pelwark::windows_apo {

using pelwark::AlgorithmSettings;

struct CompatExportTable;
struct CompatSession;

// The EQ handed to the engine: the control block's EQ settings without their generation.
struct EqUpdate {
    bool bypass = true;
    float fade_ms = 20.0f;
    EqBand bands[NRX_EQ_BANDS] = {};
};

DspConfig MakeDspConfig(uint32_t role, uint32_t sample_rate, uint32_t channels, uint32_t max_frames,
                        uint32_t latency_hint);

enum : uint32_t { kLibraryNone = 0, kLibraryPluginTable = 1, kLibraryCompat = 2 };

class AlgorithmLibrary {
public:
    AlgorithmLibrary();
    ~AlgorithmLibrary();
    AlgorithmLibrary(const AlgorithmLibrary&) = delete;
    AlgorithmLibrary& operator=(const AlgorithmLibrary&) = delete;

    // Loads the library by full path; false with a message, leaving the library empty.
    bool Load(const std::wstring& path, std::string& message);
    DspStatus Query(const DspConfig* config, DspInfo* info) const;
    void Unload();

    uint32_t Mode() const { return mode_; }

private:
    friend class AlgorithmInstance;

    LibraryHandle module_ = nullptr;
    uint32_t mode_ = kLibraryNone;
    DspApiTable table_{};
    std::unique_ptr<CompatExportTable> exports_;
    std::vector<uint8_t> weights_;
};

class AlgorithmInstance {
public:
    AlgorithmInstance();
    ~AlgorithmInstance();
    AlgorithmInstance(const AlgorithmInstance&) = delete;
    AlgorithmInstance& operator=(const AlgorithmInstance&) = delete;

    // Without data (null, 0) the compatibility backend hands the library's weights to the engine.
    DspStatus Create(AlgorithmLibrary& library, const DspConfig* config, const void* data, size_t size);
    void Destroy();
    bool IsCreated() const;
    uint32_t GetLatency() const;

    // Real-time operations: no allocation, no lock, no exception.
    DspStatus SetBypass(bool bypass);
    DspStatus SetEnhanceStrength(float strength);
    // 7 when the backend has no such operation (a plug-in; an engine without nrx_eq_set_all).
    DspStatus ApplyTuning(const AlgorithmSettings& settings);
    DspStatus ApplyEq(const EqUpdate& eq);
    DspStatus Reset(uint32_t flags);
    DspStatus Process(const DspProcessArgs* args);

    uint32_t GetParameterCount() const;
    DspStatus GetParameterInfo(uint32_t index, DspParamInfo* info) const;
    DspStatus GetParameter(uint32_t id, DspParamValue* value) const;

private:
    // Which backend holds an instance; a compatibility session always owns its engine handle.
    bool HasPluginInstance() const { return mode_ == kLibraryPluginTable && table_ && handle_; }
    bool HasCompatInstance() const { return mode_ == kLibraryCompat && session_; }

    uint32_t mode_ = kLibraryNone;
    const DspApiTable* table_ = nullptr;
    DspHandle handle_ = nullptr;
    std::unique_ptr<CompatSession> session_;
};

}  // namespace pelwark::windows_apo

#endif
