// Drives HandleRequest with request texts over an in-memory connection and parses the answer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture_directory.h"
#include "control_access.h"
#include "fake_platform.h"
#include "fake_streams.h"
#include "preset_store.h"
#include "request_handler.h"

namespace pelwark::testing {

constexpr uint16_t kPort = 17831;
inline const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

class FakeConnection : public HttpConnection {
public:
    explicit FakeConnection(std::string request) : source_({std::move(request)}) {}
    int Receive(char* buffer, int capacity) override { return source_.Receive(buffer, capacity); }
    int Send(const char* data, int count) override { return sink.Send(data, count); }
    bool SendStream(std::unique_ptr<ResponseStream> stream) override {
        return !refuse_streams && HttpConnection::SendStream(std::move(stream));
    }
    CollectingSink sink;
    bool refuse_streams = false;  // as the service's loop does while its downloads are all busy

private:
    ScriptedSource source_;
};

struct Response {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string raw;

    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline Response ParseResponse(const std::string& raw) {
    Response response;
    response.raw = raw;
    const size_t head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return response;
    response.status = std::stoi(raw.substr(9, 3));
    const size_t line_end = raw.find("\r\n");
    response.reason = raw.substr(13, line_end - 13);
    size_t at = line_end + 2;
    while (at < head_end) {
        const size_t end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        const size_t colon = line.find(": ");
        response.headers[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 2;
    }
    response.body = raw.substr(head_end + 4);
    return response;
}

inline std::string ErrorBody(const std::string& message) { return "{\"error\":\"" + message + "\"}"; }

// Fifteen peaking bands; bypass and fade_ms only when given.
inline std::string EqBody(const std::string& head = "", float gain_db = 3.0f) {
    std::string body = "{" + head + "\"bands\":[";
    for (int i = 0; i < 15; ++i) {
        if (i > 0) body += ",";
        body += "{\"type\":1,\"freq_hz\":" + std::to_string(100 + 100 * i) +
                ",\"gain_db\":" + std::to_string(gain_db) + ",\"q\":1}";
    }
    return body + "]}";
}

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        block_ = std::make_unique<ControlBlock>();
        std::memset(block_.get(), 0, sizeof(ControlBlock));
        WriteInitialControlBlock(block_.get());
        bridge_ = block_.get();
        web_.index_html = "<p>index</p>";
        web_.advanced_html = "<p>advanced</p>";
        web_.eq_js = "// eq";
        web_.help_html = "<p>help</p>";
        CaptureDirectoryOverride = L"D:\\caps";
        PresetDirectoryOverride = L"D:\\presets";
        platform_.default_render_id = kDefaultRender;
    }
    void TearDown() override {
        CaptureDirectoryOverride.clear();
        PresetDirectoryOverride.clear();
    }

    Response Raw(const std::string& text) {
        FakeConnection connection(text);
        connection.refuse_streams = refuse_streams_;
        HandleRequest(connection, kPort, kToken, web_, bridge_, selection_, platform_);
        return ParseResponse(connection.sink.bytes);
    }

    Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                  bool with_token = true, const std::string& extra_headers = "") {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:17831\r\n";
        if (with_token) text += "x-pelwark-token: " + kToken + "\r\n";
        text += extra_headers;
        if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return Raw(text + "\r\n" + body);
    }

    // A snapshot of the whole block, to show that a refused request changed nothing.
    std::vector<unsigned char> BlockBytes() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block_.get());
        return std::vector<unsigned char>(bytes, bytes + sizeof(ControlBlock));
    }

    void CloseBridge() { bridge_ = ControlBlockView(static_cast<ControlBlock*>(nullptr)); }

    static constexpr const char* kDefaultRender =
        "{0.0.0.00000000}.{feab839f-3407-471a-aa45-bcd41f1bb5f6}";

    std::unique_ptr<ControlBlock> block_;
    ControlBlockView bridge_{static_cast<ControlBlock*>(nullptr)};
    WebUiTexts web_;
    EndpointSelection selection_;
    FakePlatform platform_;
    bool refuse_streams_ = false;
};

}  // namespace pelwark::testing
