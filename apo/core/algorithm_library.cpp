/*
 * Loads an engine library and decides its backend. A library exporting the Pelwark entry point
 * must return a complete table of matching version. Otherwise the nrx exports are bound, the major
 * version must be 1, and the model sidecar beside the library is read into weights_. Load unloads
 * first and, on each failure, frees the module and reports a message, leaving the object empty.
 * Query answers for either backend, translating nrx info into a DspInfo for the compatibility one.
 * Unload releases weights, exports and module.
 */
#include "algorithm_host.h"

#include <cstring>
#include <exception>
#include <new>

#include "model_sidecar.h"
#include "nrx_compat.h"
#include "path_text.h"

namespace pelwark::windows_apo {

DspConfig MakeDspConfig(uint32_t role, uint32_t sample_rate, uint32_t channels, uint32_t max_frames,
                        uint32_t latency_hint) {
    // Input and output channel counts are always equal, and the sample format is always float32.
    DspConfig config{};
    config.size = sizeof(DspConfig);
    config.version = PELWARK_DSP_ABI_VERSION;
    config.role = role;
    config.sample_format = kDspSampleFormatFloat32;
    config.sample_rate = sample_rate;
    config.input_channels = channels;
    config.output_channels = channels;
    config.max_frames = max_frames;
    config.latency_hint = latency_hint;
    return config;
}

AlgorithmLibrary::AlgorithmLibrary() = default;
AlgorithmLibrary::~AlgorithmLibrary() { Unload(); }

namespace {

bool IsAcceptablePluginTable(DspStatus status, const DspApiTable& t) {
    // Every function pointer must be non-null, because AlgorithmInstance calls through the table
    // without checking.
    return status == kDspOk && t.version == PELWARK_DSP_ABI_VERSION && t.size >= sizeof(DspApiTable) &&
           t.query && t.create && t.destroy && t.reset && t.get_latency && t.get_param_count &&
           t.get_param_info && t.set_param && t.get_param && t.process;
}

void SetMessage(std::string& message, const char* text) {
    // Assignment can throw bad_alloc; the message is then left empty instead of the exception
    // escaping.
    try {
        message = text;
    } catch (...) {
        message.clear();
    }
}

}  // namespace

bool AlgorithmLibrary::Load(const std::wstring& path, std::string& message) {
    Unload();
    uint32_t error = 0;
    LibraryHandle module = LoadLibraryByPath(path, error);
    if (!module) {
        try {
            message = "LoadLibraryW failed with error " + std::to_string(error);
        } catch (...) {
            message.clear();
        }
        return false;
    }

    auto entry = reinterpret_cast<DspGetApiFn>(FindLibraryExport(module, PELWARK_DSP_ENTRY_POINT_NAME));
    if (entry) {
        // The plug-in may write more than the 88 bytes we know; give it room and keep ours.
        union {
            DspApiTable table;
            unsigned char room[512];
        } returned;
        // Zeroing the whole union and presetting size and version tells the plug-in what this host
        // expects. Only the DspApiTable part is kept in table_.
        std::memset(&returned, 0, sizeof(returned));
        returned.table.size = sizeof(DspApiTable);
        returned.table.version = PELWARK_DSP_ABI_VERSION;
        const DspStatus status = entry(PELWARK_DSP_ABI_VERSION, &returned.table);
        // On rejection the module is freed before returning, so nothing stays loaded.
        if (!IsAcceptablePluginTable(status, returned.table)) {
            FreeLibraryHandle(module);
            SetMessage(message, "DLL returned an invalid or incompatible Pelwark ABI v1 table");
            return false;
        }
        module_ = module;
        mode_ = kLibraryPluginTable;
        table_ = returned.table;
        message.clear();
        return true;
    }

    // The try covers the export table, the message strings and the sidecar path; any
    // std::exception frees the module.
    try {
        auto exports = std::make_unique<CompatExportTable>();
        if (!BindCompatExports(module, *exports)) {
            FreeLibraryHandle(module);
            message = "DLL exports neither Pelwark ABI v1 nor the required NRX v1 ABI";
            return false;
        }
        int major = 0, minor = 0, patch = 0;
        exports->get_version(&major, &minor, &patch);
        // Only major version 1 is accepted; minor and patch are read but not checked.
        if (major != 1) {
            FreeLibraryHandle(module);
            message = "Unsupported NRX ABI major version " + std::to_string(major);
            return false;
        }
        std::vector<uint8_t> weights;
        // The sidecar is looked up in the library's own directory. On failure, ReadModelSidecar's
        // message is kept and the module is freed.
        if (!ReadModelSidecar(ParentDirectoryWithSeparator(path) + kModelSidecarName, weights, message)) {
            FreeLibraryHandle(module);
            return false;
        }
        module_ = module;
        mode_ = kLibraryCompat;
        exports_ = std::move(exports);
        weights_ = std::move(weights);
        message.clear();
        return true;
    } catch (const std::exception& failure) {
        FreeLibraryHandle(module);
        try {
            message = std::string("Unable to initialize NRX compatibility backend: ") + failure.what();
        } catch (...) {
            message.clear();
        }
        return false;
    }
}

DspStatus AlgorithmLibrary::Query(const DspConfig* config, DspInfo* info) const {
    if (!module_) return kDspNotReady;
    // A plug-in query goes straight to its table with no argument checks here.
    if (mode_ == kLibraryPluginTable) return table_.query(config, info);
    if (mode_ != kLibraryCompat || !exports_) return kDspNotReady;

    if (!IsValidDspConfig(config) || !info || info->size < sizeof(DspInfo)) return kDspInvalidArgument;
    if (!IsCompatFormat(config)) return kDspUnsupportedFormat;
    const nrx_config engine_config = MakeNrxConfig(*config);
    nrx_info engine_info{};
    const DspStatus status = MapNrxStatus(exports_->query(&engine_config, &engine_info));
    if (status != kDspOk) return status;

    // The caller's declared size is kept, and only sizeof(DspInfo) bytes are cleared; the size was
    // checked above to be at least that.
    const uint32_t size = info->size;
    std::memset(info, 0, sizeof(DspInfo));
    info->size = size;
    info->version = PELWARK_DSP_ABI_VERSION;
    // The compatibility backend always advertises both render and capture roles, two parameters,
    // and fixed id and name strings.
    info->role_mask = (1u << kDspRoleRender) | (1u << kDspRoleCapture);
    info->latency = engine_info.latency;
    info->state_bytes = engine_info.state_bytes;
    info->model_bytes = engine_info.model_bytes;
    info->param_count = 2;
    CopyFixedString(info->id, sizeof(info->id), "pelwark.nrx.native.v1");
    CopyFixedString(info->name, sizeof(info->name), "Footstep Sound Enhancement");
    return kDspOk;
}

void AlgorithmLibrary::Unload() {
    // Swapping with an empty vector releases the weight memory rather than only clearing its
    // contents.
    std::vector<uint8_t>().swap(weights_);
    exports_.reset();
    FreeLibraryHandle(module_);
    module_ = nullptr;
    mode_ = kLibraryNone;
    // Zeroing table_ nulls every pointer, so nothing can call into an unloaded module through this
    // library.
    std::memset(&table_, 0, sizeof(table_));
}

}  // namespace pelwark::windows_apo
