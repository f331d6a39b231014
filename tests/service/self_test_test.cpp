// The built-in self-test: it passes on a correct build, its private control block does not outlive
// it, and a failing case turns the verdict.
#include <gtest/gtest.h>

#include "control_bridge.h"
#include "self_test.h"

namespace pelwark {
namespace {

std::string SomeToken() { return "0123456789abcdef"; }
std::string NoToken() { return {}; }

TEST(SelfTestTest, PassesAndLeavesNoBlockBehind) {
    EXPECT_TRUE(RunSelfTestCases(SomeToken, 4242));
    ControlBridge probe;
    std::string message;
    EXPECT_FALSE(probe.Open(L"Local\\PelwarkSelfTest-4242", message));
}

TEST(SelfTestTest, AFailingCaseFailsTheWhole) {
    EXPECT_FALSE(RunSelfTestCases(NoToken, 4245));
    EXPECT_FALSE(RunSelfTestCases(nullptr, 4246));
}

}  // namespace
}  // namespace pelwark
