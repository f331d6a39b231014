#include "service_options.h"

#include "control_block.h"
#include "request_gate.h"
#include "status_document.h"

namespace pelwark {

const char kServiceUsage[] =
    "Usage: pelwark_control_demo [--port N] [--web-root PATH] [--token DEV_TOKEN] "
    "[--control-map Local\\NAME|Global\\NAME] [--capture-directory PATH] [--preset-directory PATH]"
    " [--open-browser] [--verbose] [--self-test]\n";

namespace {

constexpr size_t kMinimumTokenLength = 32;

OptionsOutcome Exit(int code, std::string message) {
    return OptionsOutcome{OptionsAction::Exit, code, std::move(message)};
}

// Decimal digits only, fitting 32 bits, within 1..65535; leading zeros are fine.
bool ParsePort(std::string_view text, uint16_t& port) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

OptionsOutcome ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--self-test") return OptionsOutcome{OptionsAction::SelfTest, 0, {}};
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (arg == "--open-browser") {
            options.open_browser = true;
            continue;
        }
        const bool takes_value = arg == "--port" || arg == "--web-root" || arg == "--token" ||
                                 arg == "--control-map" || arg == "--capture-directory" ||
                                 arg == "--preset-directory";
        if (!takes_value || i + 1 == args.size()) return Exit(2, kServiceUsage);
        const std::string& value = args[++i];
        if (arg == "--port") {
            if (!ParsePort(value, options.port)) return Exit(2, "Invalid port\n");
        } else if (arg == "--web-root") {
            options.web_root = value;
        } else if (arg == "--token") {
            if (value.size() < kMinimumTokenLength) {
                return Exit(2, "A supplied development token must contain at least 32 characters\n");
            }
            // It travels in a trimmed header and in the page address.
            if (!IsUrlSafeToken(value)) {
                return Exit(2, "A supplied development token may contain only letters, digits and . _ ~ -\n");
            }
            options.token = value;
        } else if (arg == "--control-map") {
            options.control_map = value;
        } else if (arg == "--capture-directory") {
            options.capture_directory = value;
        } else {
            options.preset_directory = value;
        }
    }
    return OptionsOutcome{};
}

std::string QuotePathForMessage(std::string_view path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string ServiceBanner(const ServiceOptions& options, std::string_view web_root,
                          std::string_view token, std::string_view algorithm_version) {
    const std::string address = "http://127.0.0.1:" + std::to_string(options.port);
    std::string out = std::string("Pelwark ") + kServiceVersion + "  (algorithm ";
    out += algorithm_version;
    out += ")\n  Open: " + address + "/?token=";
    out += token;
    out += "\n";
    if (options.verbose) {
        out += "  Advanced: " + address + "/advanced.html?token=";
        out += token;
        out += "\n  Web root: " + QuotePathForMessage(web_root) + "\n";
        out += "  Control map: " + options.control_map + " (shared_memory_v" +
               std::to_string(kControlLayoutVersion) + ")\n";
    }
    out += "  Press Ctrl+C to stop.\n";
    return out;
}

}  // namespace pelwark
