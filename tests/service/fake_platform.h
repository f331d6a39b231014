// A scripted computer for the routes and documents: endpoints, binding, restart and host probes
// answer from fields; every call that acts is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake_service_files.h"
#include "service_platform.h"
#include "text_encoding.h"

namespace pelwark::testing {

// Implements ServicePlatform for tests, with every answer read from public fields a test sets
// beforehand. Methods that act on or query an endpoint append a short text line to calls, which
// tests compare to check which operations ran and in what order; ResolveRenderEndpointId,
// SnapshotDevices, the host and engine probes and Files only return fields. Some calls write state
// back so later reads see the effect: selection changes the passed selection, mute updates
// volume_status, and bind or unbind flip the bindings entry that GetEndpointBindingStatus returns.
class FakePlatform : public ServicePlatform {
public:
    // Endpoints.
    std::string default_render_id;
    RenderVolumeStatus volume_status;
    DevicesSnapshot devices;
    // Shared by render and capture selection; any non-negative value counts as success.
    int32_t select_result = 0;
    int32_t volume_result = 0;
    int32_t mute_result = 0;
    bool mute_sticks = true;  // false: SetMute succeeds but the endpoint reads back unchanged
    // Binding, restart, probes.
    int32_t bind_result = 0;
    std::string bind_message = "endpoint bound";
    int32_t restart_result = 0;
    std::string restart_message = "audio stack restarted";
    std::map<std::string, EndpointBindResult> bindings;  // by endpoint id; others read unbound
    // Overwrites the error_code of every lookup result and is also the return value, even for ids
    // that are found.
    int32_t binding_lookup_error = 0;
    ApoHostStatus host;
    AudioEngineStatus engine;
    FakeServiceFiles files;

    std::vector<std::string> calls;  // "bind <id>", "restart", "volume <id> <v>", ...

    // An empty render selection falls back to default_render_id; otherwise the selected wide id is
    // converted to UTF-8.
    std::string ResolveRenderEndpointId(const EndpointSelection& selection) override {
        return selection.render.empty() ? default_render_id : WideToUtf8(selection.render);
    }
    RenderVolumeStatus ReadRenderVolumeAndMute(std::wstring_view id) override {
        calls.push_back("read volume " + WideToUtf8(id));
        return volume_status;
    }
    DevicesSnapshot SnapshotDevices(const EndpointSelection&) override { return devices; }
    // The selection is updated only on a non-negative result, so a failing select leaves the
    // caller's choice as it was.
    int32_t SelectRenderEndpoint(EndpointSelection& selection, std::string_view id) override {
        calls.push_back("select render " + std::string(id));
        if (select_result >= 0) selection.render = Utf8ToWide(id);
        return select_result;
    }
    int32_t SelectCaptureEndpoint(EndpointSelection& selection, std::string_view id) override {
        calls.push_back("select capture " + std::string(id));
        if (select_result >= 0) selection.capture = Utf8ToWide(id);
        return select_result;
    }
    int32_t SetRenderVolume(std::wstring_view id, float level) override {
        // std::to_string prints six decimals, so a level of 0.5 is recorded as "volume <id>
        // 0.500000".
        calls.push_back("volume " + WideToUtf8(id) + " " + std::to_string(level));
        return volume_result;
    }
    int32_t SetRenderMute(std::wstring_view id, bool muted) override {
        calls.push_back("mute " + WideToUtf8(id) + (muted ? " on" : " off"));
        // A later ReadRenderVolumeAndMute sees the new state only if the call succeeded and
        // mute_sticks is true.
        if (mute_result >= 0 && mute_sticks) volume_status.muted = muted;
        return mute_result;
    }
    int32_t BindRenderEndpoint(std::string_view id, std::string& message) override {
        calls.push_back("bind " + std::string(id));
        message = bind_message;
        // Only a result of exactly 0 changes state, unlike selection; operator[] creates a default
        // entry for an unknown id before marking it bound.
        if (bind_result == 0) bindings[std::string(id)].bound = true;
        return bind_result;
    }
    int32_t UnbindRenderEndpoint(std::string_view id, std::string& message) override {
        calls.push_back("unbind " + std::string(id));
        message = bind_message;
        if (bind_result == 0) bindings[std::string(id)].bound = false;
        return bind_result;
    }
    int32_t GetEndpointBindingStatus(std::string_view id, EndpointBindResult& result) override {
        calls.push_back("binding " + std::string(id));
        const auto found = bindings.find(std::string(id));
        // Unknown ids get a default EndpointBindResult, so they read unbound with an empty chain.
        result = found != bindings.end() ? found->second : EndpointBindResult{};
        result.error_code = binding_lookup_error;
        return binding_lookup_error;
    }
    int32_t RestartAudioService(std::string& message) override {
        calls.push_back("restart");
        message = restart_message;
        return restart_result;
    }
    ApoHostStatus GetApoHostStatus() override { return host; }
    AudioEngineStatus GetAudioEngineStatus() override { return engine; }
    // Returns the member itself, so files the code under test writes stay visible to the test
    // afterwards.
    ServiceFiles& Files() override { return files; }
};

}  // namespace pelwark::testing
