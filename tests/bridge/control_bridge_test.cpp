// ControlBridge by name: the naming rule, create/open outcomes and their messages, the wait for a
// valid layout, and ownership when moved. Natively this runs on the in-process stand-in; the
// Windows build runs the same cases on real named mappings.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "control_access.h"
#include "test_names.h"

namespace pelwark {
namespace {

// Both messages are compared as exact text, so any change of wording in ControlBridge must be
// mirrored here.
const std::string kNameMessage =
    "control mapping name must be Local\\ or Global\\ plus ASCII letters, digits, '.', '-' or '_'";
const std::string kIncompatibleMessage = "existing control mapping has an incompatible layout";

TEST(ControlMappingName, Rule) {
  const std::wstring longest = L"Global\\" + std::wstring(240 - 7, L'a');
  struct Case {
    std::wstring name;
    bool valid;
  } cases[] = {
      {L"Local\\", false},          {L"Global\\", false},          {L"local\\x", false},
      {L"GLOBAL\\x", false},        {L"Global\\a b", false},       {L"Global\\a/b", false},
      {L"Global\\a\\b", false},     {L"Session\\1\\x", false},     {L"", false},
      {L"Global\\caf\u00e9", false}, {L"PelwarkControlV1", false}, {longest + L"a", false},
      {L"Local\\x", true},          {L"Global\\Az09.-_", true},    {longest, true},
      {L"Global\\PelwarkControlV1", true},
  };
  // Prefixes are case-sensitive and need a non-empty suffix, with no second backslash and only
  // ASCII from the listed set. The size printed on failure tells the cases apart.
  for (const Case& c : cases) EXPECT_EQ(IsValidControlMappingName(c.name), c.valid) << c.name.size();
  EXPECT_TRUE(IsValidControlMappingName(kDefaultControlMappingName));

  ControlBridge bridge;
  std::string message;
  // A rejected name fails before any mapping is touched and leaves the bridge closed.
  EXPECT_FALSE(bridge.Create(L"Global\\a b", message));
  EXPECT_EQ(message, kNameMessage);
  EXPECT_FALSE(bridge.IsOpen());
}

TEST(ControlBridgeOpen, CreateWritesDefaultsAndOpenFindsThem) {
  const std::wstring name = UniqueMappingName(L"create");
  ControlBridge creator;
  std::string message;
  ASSERT_TRUE(creator.Create(name, message)) << message;
  EXPECT_EQ(message, "created shared control bridge");
  EXPECT_EQ(creator.Name(), name);
  const ControlBlock* block = creator.Block();
  EXPECT_EQ(block->magic, kControlBlockMagic);
  // The creator fills the whole block. Band 14 holds 20000 Hz, as DefaultBandFrequency(14) gives,
  // not the 1000 Hz of a default-constructed EqSettings.
  EXPECT_EQ(block->layout_version, 8u);
  EXPECT_EQ(block->block_size, 576u);
  // The same word that PackAlgorithmSettings gives for default settings.
  EXPECT_EQ(block->algorithm_settings, 0x0000FFF600060001ull);
  EXPECT_EQ(block->eq_bands[14].freq_hz, 20000.0f);

  ASSERT_EQ(PublishEffectControl(creator, false, false, 0.5f), kControlOk);
  ControlBridge second;
  ASSERT_TRUE(second.Create(name, message)) << message;  // exists: opened, left as it is
  EXPECT_EQ(message, "opened shared control bridge");
  ControlBridge third;
  ASSERT_TRUE(third.Open(name, message)) << message;
  EXPECT_EQ(message, "opened shared control bridge");
  EffectControl control;
  ASSERT_TRUE(ReadEffectControl(third, control));
  EXPECT_FALSE(control.bypass);
  EXPECT_EQ(control.enhance_strength, 0.5f);

  // Reopening by its own name: the name outlives the Close that starts every open.
  ASSERT_TRUE(third.Open(third.Name(), message)) << message;
  EXPECT_EQ(message, "opened shared control bridge");
  EXPECT_EQ(third.Name(), name);
}

TEST(ControlBridgeOpen, MissingNameFailsWithTheOpeningError) {
  ControlBridge bridge;
  std::string message;
  EXPECT_FALSE(bridge.Open(UniqueMappingName(L"missing"), message));
  // Both builds expect this exact text, error 2 being ERROR_FILE_NOT_FOUND. A failed open leaves
  // no name behind.
  EXPECT_EQ(message, "OpenFileMappingW failed with error 2");
  EXPECT_FALSE(bridge.IsOpen());
  EXPECT_TRUE(bridge.Name().empty());
}

TEST(ControlBridgeOpen, IncompatibleLayoutsAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(ControlBlock*);
  } cases[] = {
      {"version 7", [](ControlBlock* b) { b->layout_version = 7; }},
      {"size 512", [](ControlBlock* b) { b->block_size = 512; }},
      {"magic stuck at 0", [](ControlBlock* b) { b->magic = 0; }},
  };
  for (const Case& c : cases) {
    // A fresh name per case, so a spoiled block is never shared with the next case.
    const std::wstring name = UniqueMappingName(L"layout");
    ControlBridge holder;
    std::string message;
    ASSERT_TRUE(holder.Create(name, message)) << message;
    // The holder keeps the spoiled block mapped, so the create path also finds it existing and
    // must refuse it instead of rewriting the defaults.
    c.spoil(holder.Block());

    for (bool create : {false, true}) {
      ControlBridge opener;
      EXPECT_FALSE(opener.OpenOrCreate(name, create, message)) << c.what;
      EXPECT_EQ(message, kIncompatibleMessage) << c.what;
      EXPECT_FALSE(opener.IsOpen());
    }
  }
}

TEST(ControlBridgeOpen, FailedOpenLeavesAnOpenBridgeClosed) {
  const std::wstring name = UniqueMappingName(L"reopen");
  ControlBridge bridge;
  std::string message;
  ASSERT_TRUE(bridge.Create(name, message));
  // Opening a different, missing name closes the block this bridge held before it fails.
  EXPECT_FALSE(bridge.Open(UniqueMappingName(L"missing"), message));
  EXPECT_FALSE(bridge.IsOpen());
  EXPECT_TRUE(bridge.Name().empty());
  // A closed bridge refuses publishes with kControlNotOpen instead of writing anywhere.
  EXPECT_EQ(PublishEq(bridge, EqSettings{}), kControlNotOpen);

  // It was the only holder: the block is gone, and the next creator starts from the defaults.
  EXPECT_FALSE(bridge.Open(name, message));
  ASSERT_TRUE(bridge.Create(name, message));
  EXPECT_EQ(message, "created shared control bridge");
}

TEST(ControlBridgeOwnership, MovesTransferTheViewExactlyOnce) {
  const std::wstring name = UniqueMappingName(L"move");
  std::string message;
  {
    ControlBridge source;
    ASSERT_TRUE(source.Create(name, message));
    ControlBlock* view = source.Block();

    // Moving hands over the same view pointer and leaves the source closed with an empty name. The
    // source is inspected after the move on purpose.
    ControlBridge moved(std::move(source));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_TRUE(source.Name().empty());
    EXPECT_EQ(moved.Block(), view);
    EXPECT_EQ(moved.Name(), name);

    ControlBridge other;
    ASSERT_TRUE(other.Create(UniqueMappingName(L"move-other"), message));
    other = std::move(moved);  // closes what other held first
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(other.Block(), view);
    ControlBridge& alias = other;
    other = std::move(alias);  // self-assignment keeps it open
    EXPECT_TRUE(other.IsOpen());
    source.Close();  // closing a closed bridge is harmless
  }
  // All three bridges have left scope by this point.
  ControlBridge probe;
  EXPECT_FALSE(probe.Open(name, message));  // every holder released it
  EXPECT_EQ(message, "OpenFileMappingW failed with error 2");
}

}  // namespace
}  // namespace pelwark
