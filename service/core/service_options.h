// The control service's command line, read left to right, and the banner it prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelwark {

constexpr uint16_t kDefaultServicePort = 17831;
extern const char kServiceUsage[];

struct ServiceOptions {
    uint16_t port = kDefaultServicePort;
    std::optional<std::string> web_root;  // 8-bit path, used as given; none: the built-in one
    std::string token;     // empty means "generate one"
    std::string control_map = "Global\\PelwarkControlV1";
    std::string capture_directory;  // 8-bit paths; empty means not given
    std::string preset_directory;
    bool verbose = false;
    bool open_browser = false;
};

enum class OptionsAction {
    Run,       // start the service with the options
    SelfTest,  // --self-test was reached: run it and end
    Exit,      // end at once with exit_code after printing message on standard error
};

struct OptionsOutcome {
    OptionsAction action = OptionsAction::Run;
    int exit_code = 0;
    std::string message;
};

// args excludes the program name. A later occurrence of an option overwrites an earlier one.
OptionsOutcome ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& options);

// The path in double quotes, a backslash or quote inside it preceded by a backslash.
std::string QuotePathForMessage(std::string_view path);

// Every line of the start-up banner, each ending in "\n".
std::string ServiceBanner(const ServiceOptions& options, std::string_view web_root,
                          std::string_view token, std::string_view algorithm_version);

}  // namespace pelwark
