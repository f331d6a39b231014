/*
 * Creates, queries and destroys one engine instance on either backend: a handle from the plug-in
 * table held by the library, or a compatibility session holding the nrx handle, its export table
 * and a scratch buffer. Create first destroys any earlier instance. The instance keeps pointers
 * into the library, so the library must outlive it and must not be unloaded while it exists.
 * mode_, together with table_/handle_ or session_, decides which backend each call reaches; with
 * neither, calls return kDspNotReady or zero.
 */
#include <cstring>
#include <new>

#include "algorithm_host.h"
#include "nrx_compat.h"

namespace pelwark::windows_apo {

AlgorithmInstance::AlgorithmInstance() = default;
AlgorithmInstance::~AlgorithmInstance() { Destroy(); }

DspStatus AlgorithmInstance::Create(AlgorithmLibrary& library, const DspConfig* config, const void* data,
                                    size_t size) {
    // The previous instance is released before any check, so a failed Create leaves the object
    // empty instead of still holding the old instance.
    Destroy();
    if (!library.module_) return kDspNotReady;

    if (library.mode_ == kLibraryPluginTable) {
        DspHandle handle = nullptr;
        const DspStatus status = library.table_.create(config, data, size, &handle);
        if (status == kDspOk && handle) {
            mode_ = kLibraryPluginTable;
            table_ = &library.table_;
            handle_ = handle;
            return kDspOk;
        }
        // A create that reports success without a handle becomes kDspFailed. A handle returned
        // together with an error is released, not kept.
        if (handle) library.table_.destroy(handle);
        return status == kDspOk ? DspStatus{kDspFailed} : status;
    }

    if (library.mode_ != kLibraryCompat) return kDspInvalidArgument;
    if (!library.exports_ || !IsValidDspConfig(config)) return kDspInvalidArgument;
    if (!IsCompatFormat(config)) return kDspUnsupportedFormat;
    // data and size must be both absent or both present; (nullptr, 0) selects the library's
    // sidecar weights below.
    if ((!data && size != 0) || (data && size == 0)) return kDspInvalidArgument;

    std::unique_ptr<CompatSession> session;
    try {
        session = std::make_unique<CompatSession>();
        // The scratch buffer is sized for max_frames interleaved frames, so Process can zero-fill
        // silent input without allocating.
        session->scratch.assign(static_cast<size_t>(config->input_channels) * config->max_frames, 0.0f);
    } catch (const std::bad_alloc&) {
        return kDspOutOfMemory;
    }
    const CompatExportTable& exports = *library.exports_;
    session->channels = config->input_channels;
    session->max_frames = config->max_frames;
    if (!data) {
        data = library.weights_.data();
        size = library.weights_.size();
    }

    const nrx_config engine_config = MakeNrxConfig(*config);
    nrx_handle* handle = nullptr;
    DspStatus status = MapNrxStatus(exports.create(&engine_config, data, size, &handle));
    if (status != kDspOk || !handle) {
        if (handle) exports.destroy(handle);
        return status == kDspOk ? DspStatus{kDspFailed} : status;
    }
    // The session owns the handle from here on: every failure below destroys it with the session.
    session->exports = &exports;
    session->handle = handle;
    // Dry and neutral until the runtime pushes the effect's control word.
    status = MapNrxStatus(exports.set_bypass(handle, 1));
    if (status == kDspOk) status = MapNrxStatus(exports.set_gain_db(handle, 0.0f));
    // Returning here destroys the local session and, with it, the engine handle; mode_ and
    // session_ stay empty.
    if (status != kDspOk) return status;

    mode_ = kLibraryCompat;
    session_ = std::move(session);
    return kDspOk;
}

void AlgorithmInstance::Destroy() {
    // Only a plug-in handle needs an explicit destroy call; a compatibility handle goes with the
    // session.
    if (table_ && handle_) table_->destroy(handle_);
    session_.reset();  // destroys the engine handle
    mode_ = kLibraryNone;
    table_ = nullptr;
    handle_ = nullptr;
}

bool AlgorithmInstance::IsCreated() const {
    return HasPluginInstance() || HasCompatInstance();
}

uint32_t AlgorithmInstance::GetLatency() const {
    if (HasPluginInstance()) return table_->get_latency(handle_);
    if (HasCompatInstance()) {
        return session_->exports->get_latency(session_->handle);
    }
    return 0;
}

uint32_t AlgorithmInstance::GetParameterCount() const {
    if (HasPluginInstance()) return table_->get_param_count(handle_);
    // The compatibility backend exposes two parameters: bypass and enhance strength.
    if (HasCompatInstance()) return 2;
    return 0;
}

DspStatus AlgorithmInstance::GetParameterInfo(uint32_t index, DspParamInfo* info) const {
    if (HasPluginInstance()) return table_->get_param_info(handle_, index, info);
    if (HasCompatInstance()) return CompatParameterInfo(index, info);
    return kDspNotReady;
}

DspStatus AlgorithmInstance::GetParameter(uint32_t id, DspParamValue* value) const {
    const bool plugin = HasPluginInstance();
    const bool compat = HasCompatInstance();
    if (!plugin && !compat) return kDspNotReady;
    if (!value) return kDspInvalidArgument;
    // The value is zeroed and its size set before either backend fills it, so unused fields read
    // as zero. Compatibility values come from the session's cached copies, which change only when
    // the engine accepted the setting.
    std::memset(value, 0, sizeof(DspParamValue));
    value->size = sizeof(DspParamValue);
    if (plugin) return table_->get_param(handle_, id, value);
    if (id == kDspParamBypass) {
        value->id = id;
        value->value.u32 = session_->bypass ? 1 : 0;
        return kDspOk;
    }
    if (id == kDspParamEnhanceStrength) {
        value->id = id;
        value->value.f32 = session_->strength;
        return kDspOk;
    }
    return kDspNotSupported;
}

}  // namespace pelwark::windows_apo
