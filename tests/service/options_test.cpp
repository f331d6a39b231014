// The command line read left to right, the banner and the page stamp.
#include <gtest/gtest.h>

#include "service_options.h"
#include "web_ui_texts.h"

namespace pelwark {
namespace {

const std::string kToken32 = "abcdefghijklmnopqrstuvwxyz012345";

TEST(ServiceOptionsTest, ValuesAndDefaults) {
    ServiceOptions options;
    const OptionsOutcome outcome = ParseServiceOptions(
        {"--port", "08080", "--web-root", "C:\\web", "--token", kToken32, "--control-map",
         "Local\\x", "--capture-directory", "D:\\caps", "--preset-directory", "D:\\p", "--verbose",
         "--open-browser", "--port", "9000"},
        options);
    EXPECT_EQ(outcome.action, OptionsAction::Run);
    EXPECT_EQ(options.port, 9000);  // a later occurrence wins
    EXPECT_EQ(options.web_root, "C:\\web");
    EXPECT_EQ(options.token, kToken32);
    EXPECT_EQ(options.control_map, "Local\\x");
    EXPECT_EQ(options.capture_directory, "D:\\caps");
    EXPECT_EQ(options.preset_directory, "D:\\p");
    EXPECT_TRUE(options.verbose);
    EXPECT_TRUE(options.open_browser);

    ServiceOptions defaults;
    EXPECT_EQ(ParseServiceOptions({}, defaults).action, OptionsAction::Run);
    EXPECT_EQ(defaults.port, 17831);
    EXPECT_EQ(defaults.control_map, "Global\\PelwarkControlV1");
    EXPECT_TRUE(defaults.token.empty());
    EXPECT_FALSE(defaults.web_root.has_value());  // the built-in one
    EXPECT_FALSE(defaults.verbose || defaults.open_browser);

    // An empty value is a web root too (the working directory), not the built-in one.
    ServiceOptions empty_root;
    ParseServiceOptions({"--web-root", ""}, empty_root);
    EXPECT_EQ(empty_root.web_root, std::optional<std::string>(""));

    ServiceOptions leading_zeros;
    ParseServiceOptions({"--port", "0000065535"}, leading_zeros);
    EXPECT_EQ(leading_zeros.port, 65535);
}

TEST(ServiceOptionsTest, RefusalsEndTheScanAtOnce) {
    struct Case {
        std::vector<std::string> args;
        OptionsAction action;
        int code;
        std::string message;
    };
    const std::string usage = kServiceUsage;
    const std::string port = "Invalid port\n";
    const std::vector<Case> cases = {
        {{"--port", "0"}, OptionsAction::Exit, 2, port},
        {{"--port", "65536"}, OptionsAction::Exit, 2, port},
        {{"--port", "-1"}, OptionsAction::Exit, 2, port},
        {{"--port", "+80"}, OptionsAction::Exit, 2, port},
        {{"--port", "80x"}, OptionsAction::Exit, 2, port},
        {{"--port", ""}, OptionsAction::Exit, 2, port},
        {{"--port", "4294967296"}, OptionsAction::Exit, 2, port},
        {{"--port", "4294967295"}, OptionsAction::Exit, 2, port},
        {{"--port"}, OptionsAction::Exit, 2, usage},
        {{"--verbose", "--token"}, OptionsAction::Exit, 2, usage},
        {{"--bogus", "--self-test"}, OptionsAction::Exit, 2, usage},
        {{"--port=80"}, OptionsAction::Exit, 2, usage},
        {{"--self-test", "--bogus"}, OptionsAction::SelfTest, 0, ""},
        {{"--port", "80", "--self-test", "--port", "x"}, OptionsAction::SelfTest, 0, ""},
        {{"--port", "x", "--self-test"}, OptionsAction::Exit, 2, port},
        {{"--token", kToken32.substr(1)}, OptionsAction::Exit, 2,
         "A supplied development token must contain at least 32 characters\n"},
        {{"--token", kToken32 + " "}, OptionsAction::Exit, 2,
         "A supplied development token may contain only letters, digits and . _ ~ -\n"},
        {{"--token", kToken32 + "&x=1"}, OptionsAction::Exit, 2,
         "A supplied development token may contain only letters, digits and . _ ~ -\n"},
        {{"--token", kToken32 + "._~-"}, OptionsAction::Run, 0, ""},
    };
    for (const Case& c : cases) {
        ServiceOptions options;
        const OptionsOutcome outcome = ParseServiceOptions(c.args, options);
        EXPECT_EQ(outcome.action, c.action) << c.args[0];
        EXPECT_EQ(outcome.exit_code, c.code) << c.args[0];
        EXPECT_EQ(outcome.message, c.message) << c.args[0];
    }
    EXPECT_EQ(usage.find('\n'), usage.size() - 1);  // one line
}

TEST(ServiceOptionsTest, Banner) {
    ServiceOptions options;
    options.port = 8080;
    EXPECT_EQ(ServiceBanner(options, "C:\\web", "tok", "1.10.0"),
              "Pelwark 1.2.0  (algorithm 1.10.0)\n"
              "  Open: http://127.0.0.1:8080/?token=tok\n"
              "  Press Ctrl+C to stop.\n");
    options.verbose = true;
    options.control_map = "Local\\m";
    EXPECT_EQ(ServiceBanner(options, "C:\\a \"b\"", "tok", "not found"),
              "Pelwark 1.2.0  (algorithm not found)\n"
              "  Open: http://127.0.0.1:8080/?token=tok\n"
              "  Advanced: http://127.0.0.1:8080/advanced.html?token=tok\n"
              "  Web root: \"C:\\\\a \\\"b\\\"\"\n"
              "  Control map: Local\\m (shared_memory_v8)\n"
              "  Press Ctrl+C to stop.\n");
}

TEST(WebUiStampTest, EveryPlaceholderOnceEvenWhenTheStampHoldsIt) {
    std::string page = "a __PELWARK_UI_STAMP__ b __PELWARK_UI_STAMP____PELWARK_UI_STAMP__";
    StampWebPage(page, "T");
    EXPECT_EQ(page, "a T b TT");
    page = "x __PELWARK_UI_STAMP__";
    StampWebPage(page, "__PELWARK_UI_STAMP__!");  // resumes after the inserted stamp
    EXPECT_EQ(page, "x __PELWARK_UI_STAMP__!");
    page = "__PELWARK_UI_STAMP__";
    StampWebPage(page, "");
    EXPECT_EQ(page, "");
    EXPECT_EQ(WebUiStampNow().size(), 19u);
}

}  // namespace
}  // namespace pelwark
