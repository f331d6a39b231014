/*
 * Answers one HTTP request. HandleRequest wraps the connection in a byte counter and runs Serve,
 * which reads the request, checks its host and origin headers, serves the built-in pages for GET,
 * and then demands the session token before RequestContext dispatches API routes by method and
 * path. Each route reads JSON members from the body, checks their ranges, and then publishes
 * through the control bridge, calls the platform, touches preset files or hands a capture stream
 * to the connection. A standard exception is caught at the top, and a 500 answer is written only
 * when nothing of a response has gone out.
 */
#include "request_handler.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "capture_export.h"
#include "capture_zip.h"
#include "devices_document.h"
#include "endpoint_binding_ids.h"
#include "eq_json.h"
#include "http_request.h"
#include "http_response.h"
#include "json_fields.h"
#include "json_writer.h"
#include "local_time.h"
#include "preset_name.h"
#include "preset_store.h"
#include "request_gate.h"
#include "status_document.h"
#include "stop_request.h"
#include "text_encoding.h"
#include "text_util.h"

namespace pelwark {

namespace {

constexpr char kJson[] = "application/json";
constexpr char kJsonUtf8[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJavaScript[] = "text/javascript; charset=utf-8";
constexpr char kOkBody[] = "{\"ok\":true}";
constexpr char kBridgeFailed[] = "shared control bridge update failed";
constexpr char kRouteNotFound[] = "route not found";
constexpr char kMuteFailed[] = "Windows endpoint mute update failed";
constexpr char kPresetsPath[] = "/api/v1/eq/presets";
constexpr char kPresetItemPrefix[] = "/api/v1/eq/presets/";
constexpr char kIncomplete[] = "the request could not be completed";
constexpr char kDownloadsBusy[] =
    "other capture downloads are in progress -- try again when one of them has finished";

// Only the statuses these routes use are named; any other code reads as Internal Server Error, so
// a new status needs its own case here.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 503: return "Service Unavailable";
        default: return "Internal Server Error";
    }
}

// Both ends are included, and NaN fails because every comparison with it is false.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Counts what went out, so a failure that arises mid-request is answered only while no byte of
// another response has been sent (a streamed response counts from the moment it is handed on).
class CountingConnection final : public HttpConnection {
public:
    explicit CountingConnection(HttpConnection& inner) : inner_(inner) {}
    int Receive(char* buffer, int capacity) override { return inner_.Receive(buffer, capacity); }
    int Send(const char* data, int count) override {
        const int sent = inner_.Send(data, count);
        // Only positive returns are counted, so a failed send leaves the request unanswered and a
        // later 500 can still be written.
        if (sent > 0) sent_ += static_cast<size_t>(sent);
        return sent;
    }
    bool SendStream(std::unique_ptr<ResponseStream> stream) override {
        // The result is recorded rather than the attempt: a stream refused for lack of a slot
        // leaves answered false.
        streamed_ = inner_.SendStream(std::move(stream));
        return streamed_;
    }
    bool answered() const { return sent_ != 0 || streamed_; }

private:
    HttpConnection& inner_;
    size_t sent_ = 0;
    bool streamed_ = false;
};

// The capture download, made as the connection drains: the archive, or an error answer when it
// fails before its head went out.
class CaptureDownloadStream final : public ResponseStream {
public:
    // The zip is given the local time at construction (zeroed fields if conversion fails) and the
    // stop flag to poll.
    explicit CaptureDownloadStream(ServiceFiles& files) : zip_(files, LocalNow(), &StopRequested) {}

    Step Next(std::string& out) override {
        // Step starts as Failed, so an exception from zip_.Next falls through to the error path
        // with kIncomplete as its message.
        Step step = Step::Failed;
        std::string error;
        try {
            step = zip_.Next(out);
            error = zip_.error();
        } catch (const std::exception&) {
            error = kIncomplete;
        }
        // Once the archive's head is out, a failure can only cut the response short; before that,
        // a whole JSON error replaces it and the stream reports Done.
        if (step != Step::Failed || zip_.headers_sent()) return step;
        StringSink sink(out);
        // The status comes from the error text's prefix: a missing export gives 404, and anything
        // else gives 500.
        const int status = StartsWith(error, "no exported capture found") ? 404 : 500;
        WriteJsonError(sink, status, ReasonPhrase(status), error);
        return Step::Done;
    }

private:
    static std::tm LocalNow() {
        std::tm local{};
        LocalTimeNow(local);
        return local;
    }

    CaptureZipStream zip_;
};

class RequestContext {
public:
    // body_ views request.body, so the request must outlive the context.
    RequestContext(HttpConnection& sink, const HttpRequest& request, ControlBlockView bridge,
                   EndpointSelection& selection, ServicePlatform& platform)
        : sink_(sink), request_(request), body_(request.body), bridge_(bridge),
          selection_(selection), platform_(platform) {}

    // True when a route took the request.
    bool Dispatch(std::string_view method, std::string_view route);

private:
    void Error(int status, std::string_view message) {
        WriteJsonError(sink_, status, ReasonPhrase(status), message);
    }
    void Ok() { WriteHttpResponse(sink_, 200, "OK", kJson, kOkBody); }
    void Document(std::string_view body) { WriteHttpResponse(sink_, 200, "OK", kJsonUtf8, body); }
    // Any result but kControlOk becomes a 503 with the bridge message.
    void Published(uint32_t result) {
        if (result != kControlOk) {
            Error(503, kBridgeFailed);
        } else {
            Ok();
        }
    }

    void Status();
    void PutAlgorithm();
    void PutEq();
    void GetEq();
    void Presets(std::string_view method, std::string_view route);
    void PostCapture();
    void CaptureReady();
    void CaptureDownload();
    void Devices();
    void SelectEndpoint(bool render);
    void BindApo();
    void PutVolume();
    void PutMute();
    void PutFootstep();

    HttpConnection& sink_;
    const HttpRequest& request_;
    std::string_view body_;
    ControlBlockView bridge_;
    EndpointSelection& selection_;
    ServicePlatform& platform_;
};

// Routes match method and path exactly, except the preset prefix, which takes every method and any
// path starting with it ("/api/v1/eq/presetsX" included) and sorts them out in Presets.
bool RequestContext::Dispatch(std::string_view method, std::string_view route) {
    if (method == "GET" && route == "/api/v1/status") {
        Status();
    } else if (method == "PUT" && route == "/api/v1/render/effects/algorithm") {
        PutAlgorithm();
    } else if (method == "PUT" && route == "/api/v1/render/effects/eq") {
        PutEq();
    } else if (method == "GET" && route == "/api/v1/render/effects/eq") {
        GetEq();
    } else if (StartsWith(route, kPresetsPath)) {
        Presets(method, route);
    } else if (method == "POST" && route == "/api/v1/debug/capture") {
        PostCapture();
    } else if (method == "GET" && route == "/api/v1/debug/capture/ready") {
        CaptureReady();
    } else if (method == "GET" && route == "/api/v1/debug/capture/download") {
        CaptureDownload();
    } else if (method == "GET" && route == "/api/v1/devices") {
        Devices();
    } else if (method == "PUT" && route == "/api/v1/devices/render") {
        SelectEndpoint(true);
    } else if (method == "PUT" && route == "/api/v1/devices/capture") {
        SelectEndpoint(false);
    } else if (method == "POST" && route == "/api/v1/render/apo") {
        BindApo();
    } else if (method == "PUT" && route == "/api/v1/render/volume") {
        PutVolume();
    } else if (method == "PUT" && route == "/api/v1/render/mute") {
        PutMute();
    } else if (method == "PUT" && route == "/api/v1/render/effects/footstep") {
        PutFootstep();
    } else {
        return false;
    }
    return true;
}

void RequestContext::Status() {
    // The endpoint id and the volume are both read afresh on each status request.
    const std::string endpoint_id = platform_.ResolveRenderEndpointId(selection_);
    const RenderVolumeStatus render = platform_.ReadRenderVolumeAndMute(selection_.render);
    Document(BuildStatusJson(bridge_, render, endpoint_id, platform_));
}

void RequestContext::PutAlgorithm() {
    AlgorithmSettings settings;
    // Starting from the current settings lets a body change only the members it names.
    ReadAlgorithmSettings(bridge_, settings);
    // A member that is absent or not a number keeps the current value.
    if (const auto trim = JsonGetNumber(body_, "output_trim_db")) {
        if (!InRange(*trim, -60.0f, 20.0f)) return Error(400, "output_trim_db must be between -60 and 20");
        settings.output_trim_db = *trim;
    }
    if (const auto alpha = JsonGetNumber(body_, "mask_time_alpha")) {
        if (!InRange(*alpha, 0.0f, 0.95f)) return Error(400, "mask_time_alpha must be between 0 and 0.95");
        settings.mask_time_alpha = *alpha;
    }
    if (const auto smooth = JsonGetNumber(body_, "mask_frequency_smooth")) {
        if (!InRange(*smooth, 0.0f, 1.0f)) return Error(400, "mask_frequency_smooth must be 0 or 1");
        // The cast truncates, so 0.7 is accepted and stored as 0.
        settings.mask_frequency_smooth = static_cast<int32_t>(*smooth);
    }
    if (const auto limiter = JsonGetBool(body_, "limiter_enabled")) {
        settings.limiter_enabled = *limiter;
    }
    if (const auto ceiling = JsonGetNumber(body_, "limiter_ceiling_db")) {
        if (!InRange(*ceiling, -12.0f, 0.0f)) return Error(400, "limiter_ceiling_db must be between -12 and 0");
        settings.limiter_ceiling_db = *ceiling;
    }
    if (const auto link = JsonGetNumber(body_, "stereo_link")) {
        if (!InRange(*link, 0.0f, 2.0f)) return Error(400, "stereo_link must be 0, 1 or 2");
        // The same truncation applies here: 1.5 becomes 1 and 1.99 becomes 1.
        settings.stereo_link = static_cast<int32_t>(*link);
    }
    // Every member is checked before this publish, so a bad later member returns with nothing
    // published.
    Published(PublishAlgorithmSettings(bridge_, settings));
}

void RequestContext::PutEq() {
    EqSettings eq;
    ReadEq(bridge_, eq);  // when the read fails the defaults stand
    std::string error;
    // eq arrives at the parse already filled from the bridge, or with defaults when the read
    // failed.
    if (!ParseEqRequest(body_, eq, error)) return Error(400, error);
    Published(PublishEq(bridge_, eq));
}

void RequestContext::GetEq() {
    EqSettings eq;
    ReadEq(bridge_, eq);
    std::ostringstream document;
    EqToJson(document, eq);
    Document(document.str());
}

void RequestContext::Presets(std::string_view method, std::string_view route) {
    ServiceFiles& files = platform_.Files();
    // The directory is resolved on every preset request, so the current capture directory always
    // decides it.
    const std::wstring dir = ResolvePresetDirectory(files);
    if (method == "GET" && route == kPresetsPath) {
        return Document(PresetListJson(ListPresetNames(files, dir)));
    }
    const std::string_view prefix = kPresetItemPrefix;
    // At least one character must follow "/api/v1/eq/presets/", so that path alone is a 404.
    if (route.size() <= prefix.size() || !StartsWith(route, prefix)) return Error(404, kRouteNotFound);
    // The check runs on the decoded name, so "%2E%2E" becomes "..", which the byte rule rejects
    // before any path is built.
    const std::string name = UrlDecode(route.substr(prefix.size()));
    if (!IsValidPresetName(name)) {
        return Error(400, "preset name may contain letters, digits, spaces, - and _ only");
    }
    const std::wstring path = PresetFilePath(dir, name);
    // GET returns the stored bytes as they are, with no parse.
    if (method == "GET") {
        std::string document;
        if (!ReadPresetFile(files, path, document)) return Error(404, "no such preset");
        return Document(document);
    }
    if (method == "PUT") {
        EqSettings eq;  // defaults, not the control block's values
        std::string error;
        // The file holds the settings re-serialised by EqToJson, not the request body's bytes.
        if (!ParseEqRequest(body_, eq, error)) return Error(400, error);
        std::ostringstream document;
        EqToJson(document, eq);
        if (!WritePresetFile(files, dir, path, document.str())) {
            return Error(500, "cannot write the preset file");
        }
        return Ok();
    }
    if (method == "DELETE") {
        switch (DeletePresetFile(files, path)) {
            case FileResult::Ok: return Ok();
            case FileResult::NotFound: return Error(404, "no such preset");
            case FileResult::Failed: return Error(500, "cannot delete the preset file");
        }
    }
    // Any other method on an item path, such as POST, falls to 405.
    Error(405, "unsupported method");
}

void RequestContext::PostCapture() {
    // An absent or non-string action compares unequal to all three words and gets 400.
    const std::optional<std::string> action_text = JsonGetString(body_, "action");
    uint16_t action = 0;
    if (action_text == "start") {
        action = 1;
    } else if (action_text == "stop") {
        action = 2;
    } else if (action_text == "export") {
        action = 3;
    } else {
        return Error(400, "action must be start, stop or export");
    }
    // The default is 120 seconds when "seconds" is absent; it is sent for every action.
    uint16_t seconds = 120;
    if (const auto given = JsonGetNumber(body_, "seconds")) {
        if (!InRange(*given, 1.0f, 300.0f)) return Error(400, "seconds must be between 1 and 300");
        // The cast truncates, so 2.9 becomes 2; the range 1..300 fits uint16_t.
        seconds = static_cast<uint16_t>(*given);
    }
    if (action == 3) {
        // Nothing is touched for an export that no effect is there to write.
        std::string error;
        // The effect check comes before setting files aside, so a refused export leaves the
        // offered files in place.
        if (RefuseExportWithoutEffect(platform_.GetAudioEngineStatus(), platform_.Files(), error)) {
            return Error(503, error);
        }
        // The export on offer goes aside: only the new export's files may count as ready.
        if (!SetAsideCaptureFiles(platform_.Files(), error)) return Error(500, error);
    }
    if (PostCaptureCommand(bridge_, action, seconds) != kControlOk) {
        // Files were set aside only for an export, so only an export puts them back when the
        // command fails.
        if (action == 3) PutBackCaptureFiles(platform_.Files());
        return Error(503, kBridgeFailed);
    }
    WriteHttpResponse(sink_, 200, "OK", kJson, "{\"ok\":true,\"applies_within_seconds\":1}");
}

void RequestContext::CaptureReady() {
    uint64_t bytes = 0;
    const bool ready = CaptureExportReady(platform_.Files(), bytes);
    // An export can be left from an earlier run: its time lets the page tell how old it is.
    int64_t written = 0;
    // written stays 0 when nothing is ready, the time cannot be read, or it is negative, which
    // keeps the unsigned cast meaningful.
    if (!ready || !CaptureExportWriteTime(platform_.Files(), written) || written < 0) written = 0;
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    json.Bool("ready", ready);
    json.Unsigned("bytes", bytes);
    json.Unsigned("written_unix_seconds", static_cast<uint64_t>(written));
    json.EndObject();
    Document(out);
}

void RequestContext::CaptureDownload() {
    // The download is made later, as the loop drains the socket; a refusal here means every stream
    // slot is in use.
    if (!sink_.SendStream(std::make_unique<CaptureDownloadStream>(platform_.Files()))) {
        Error(503, kDownloadsBusy);
    }
}

void RequestContext::Devices() {
    Document(DevicesToJson(platform_.SnapshotDevices(selection_), platform_));
}

void RequestContext::SelectEndpoint(bool render) {
    const std::optional<std::string> id = JsonGetString(body_, "endpoint_id");
    // An empty string is treated the same as a missing one.
    if (!id || id->empty()) return Error(400, "endpoint_id must be a non-empty string");
    const int32_t result = render ? platform_.SelectRenderEndpoint(selection_, *id)
                                  : platform_.SelectCaptureEndpoint(selection_, *id);
    // The not-found result is tested before the negative-result test below.
    if (result == kEndpointNotFound) return Error(404, "active endpoint not found for this direction");
    if (result < 0) return Error(503, "Windows endpoint selection failed");
    Ok();
}

void RequestContext::BindApo() {
    const std::optional<bool> attach = JsonGetBool(body_, "attach");
    if (!attach) return Error(400, "attach must be a boolean");
    // An absent or empty endpoint_id falls back to the currently selected render endpoint.
    std::string endpoint_id = JsonGetString(body_, "endpoint_id").value_or(std::string());
    if (endpoint_id.empty()) endpoint_id = platform_.ResolveRenderEndpointId(selection_);
    if (endpoint_id.empty()) return Error(400, "no render endpoint is selected");
    std::string guid;
    // The id must parse as a render endpoint identifier before any binding is attempted.
    if (!ParseRenderEndpointId(endpoint_id, guid)) {
        return Error(400, "endpoint_id must be a render endpoint identifier");
    }
    std::string detail;
    const int32_t bound_result = *attach ? platform_.BindRenderEndpoint(endpoint_id, detail)
                                         : platform_.UnbindRenderEndpoint(endpoint_id, detail);
    // A bind or unbind failure returns 503 with the platform's detail, and no restart is
    // attempted.
    if (bound_result != 0) return Error(503, detail);

    int32_t restart_error = 0;
    std::string restart_detail;
    // A restart happens unless the body sets restart_audio to false; an absent or non-boolean
    // value means true.
    const bool restart = JsonGetBool(body_, "restart_audio").value_or(true);
    if (restart) restart_error = platform_.RestartAudioService(restart_detail);

    EndpointBindResult binding;
    // The binding is read after any restart, so "bound" reports the state at that point.
    platform_.GetEndpointBindingStatus(endpoint_id, binding);

    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    // ok stays true even when the restart fails; the restart's outcome is reported in its own
    // three members.
    json.Bool("ok", true);
    json.Bool("bound", binding.bound);
    json.String("endpoint_id", endpoint_id);
    json.String("detail", detail);
    json.Bool("audio_restarted", restart && restart_error == 0);
    json.Signed("audio_restart_error", restart_error);
    json.String("audio_restart_detail", restart_detail);
    json.EndObject();
    Document(out);
}

void RequestContext::PutVolume() {
    const auto volume = JsonGetNumber(body_, "volume");
    // A missing volume and an out-of-range one share a single 400 error.
    if (!volume || !InRange(*volume, 0.0f, 1.0f)) return Error(400, "volume must be between 0 and 1");
    if (platform_.SetRenderVolume(selection_.render, *volume) < 0) {
        return Error(503, "Windows endpoint volume update failed");
    }
    Ok();
}

void RequestContext::PutMute() {
    const auto muted = JsonGetBool(body_, "muted");
    if (!muted) return Error(400, "muted must be a boolean");
    // A set that Windows accepted but did not keep (Wine keeps mute per interface, for one) must
    // not pass for done: the endpoint is read back afresh.
    if (platform_.SetRenderMute(selection_.render, *muted) < 0) {
        return Error(503, kMuteFailed);
    }
    // Any failure to read the endpoint back also counts as a failed mute.
    const RenderVolumeStatus now = platform_.ReadRenderVolumeAndMute(selection_.render);
    if (!now.available || now.muted != *muted) return Error(503, kMuteFailed);
    Ok();
}

void RequestContext::PutFootstep() {
    const auto bypass = JsonGetBool(body_, "bypass");
    const auto strength = JsonGetNumber(body_, "enhance_strength");
    const bool bypass_all = JsonGetBool(body_, "bypass_all").value_or(false);
    // bypass and enhance_strength are required, while bypass_all is optional and defaults to
    // false.
    if (!bypass || !strength || !InRange(*strength, 0.0f, 1.0f)) {
        return Error(400, "bypass and enhance_strength (0..1) are required");
    }
    Published(PublishEffectControl(bridge_, *bypass, bypass_all, *strength));
}

// The type defaults to HTML and only the script path changes it; the pointer refers into web.
const std::string* WebUiFile(const WebUiTexts& web, std::string_view route, const char*& type) {
    type = kHtml;
    if (route == "/" || route == "/index.html") return &web.index_html;
    if (route == "/help.html") return &web.help_html;
    if (route == "/advanced.html") return &web.advanced_html;
    if (route == "/pelwark-eq.js") {
        type = kJavaScript;
        return &web.eq_js;
    }
    return nullptr;
}

void Serve(HttpConnection& sink, uint16_t port, std::string_view session_token,
           const WebUiTexts& web, ControlBlockView bridge, EndpointSelection& selection,
           ServicePlatform& platform) {
    HttpRequest request;
    if (!ReadHttpRequest(sink, request)) {
        return WriteJsonError(sink, 400, "Bad Request", "invalid request");
    }
    // Host and origin are checked before any page is served, so even the UI pages need a local
    // host header.
    if (!IsLocalHostHeader(request, port) || !IsLocalOrigin(request, port)) {
        return WriteJsonError(sink, 403, "Forbidden", "invalid local origin");
    }
    const std::string_view path = request.path;
    // The query is cut off before matching, so "/api/v1/status?x=1" routes as "/api/v1/status".
    const std::string_view route = path.substr(0, path.find('?'));

    if (request.method == "GET") {
        const char* type = nullptr;
        // A GET that names no page falls through to the API checks.
        if (const std::string* page = WebUiFile(web, route, type)) {
            return WriteHttpResponse(sink, 200, "OK", type, *page);
        }
    }
    // Only paths under /api/ reach the token check; the UI pages are served without a token.
    if (!StartsWith(route, "/api/")) return WriteJsonError(sink, 404, "Not Found", kRouteNotFound);

    const auto token = request.headers.find("x-pelwark-token");
    // A missing header and a wrong token get the same 401.
    if (token == request.headers.end() || !ConstantTimeEquals(token->second, session_token)) {
        return WriteJsonError(sink, 401, "Unauthorized", "missing or invalid session token");
    }
    RequestContext context(sink, request, bridge, selection, platform);
    if (!context.Dispatch(request.method, route)) {
        WriteJsonError(sink, 404, "Not Found", kRouteNotFound);
    }
}

}  // namespace

void HandleRequest(HttpConnection& connection, uint16_t port, std::string_view session_token,
                   const WebUiTexts& web, ControlBlockView bridge, EndpointSelection& selection,
                   ServicePlatform& platform) {
    // Every write goes through the counter, so the catch below can tell whether any response
    // started.
    CountingConnection sink(connection);
    try {
        Serve(sink, port, session_token, web, bridge, selection, platform);
    } catch (const std::exception&) {
        // Out of memory (or another standard failure) ends this request only.
        if (sink.answered()) return;
        // Writing the error can itself throw, and that exception is swallowed so nothing escapes
        // HandleRequest.
        try {
            WriteJsonError(sink, 500, "Internal Server Error", kIncomplete);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace pelwark
