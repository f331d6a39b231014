/*
 * Tests preset storage against FakeServiceFiles, an in-memory file system with a registry value.
 * The capture directory comes from the override first, then the registry value, then a built-in
 * default. The preset directory, unless it has its own override, is the capture directory's parent
 * joined with "presets". The tests run names through UrlDecode and then IsValidPresetName, and
 * PresetFilePath maps a valid name to a .json file under that directory. Listing, reading, writing
 * and deleting go through the fake, so each failure path can be forced.
 */
#include <gtest/gtest.h>

#include "capture_directory.h"
#include "fake_service_files.h"
#include "preset_name.h"
#include "preset_store.h"
#include "text_util.h"
#include "windows_path.h"

namespace pelwark {
namespace {

using testing::FakeEntry;
using testing::FakeServiceFiles;

// Clears both global directory overrides before and after each test, so an override set in one
// test cannot leak into the next.
class PresetStore : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureDirectoryOverride.clear();
        PresetDirectoryOverride.clear();
    }
    void TearDown() override { SetUp(); }
    // Each test gets a new fake, so files and registry values added in one test are gone in the
    // next.
    FakeServiceFiles files;
};

TEST(WindowsPath, JoinAndRemoveLastElement) {
    const std::pair<std::wstring, std::wstring> parents[] = {
        {L"D:\\caps", L"D:\\"},           {L"D:\\caps\\", L"D:\\caps"},
        {L"D:\\", L"D:\\"},               {L"D:", L"D:"},
        {L"C:\\ProgramData\\Pelwark\\wav", L"C:\\ProgramData\\Pelwark"},
        {L"C:/a/b", L"C:/a"},             {L"caps", L""},
        {L"a\\\\b", L"a"},                {L"\\\\server\\share\\caps", L"\\\\server\\share"},
        {L"\\\\server\\share", L"\\\\server\\"}, {L"\\", L"\\"},
    };
    for (const auto& [path, parent] : parents) {
        EXPECT_EQ(RemoveLastWindowsPathElement(path), parent) << std::string(path.begin(), path.end());
    }
    EXPECT_EQ(JoinWindowsPath(L"D:\\", L"x"), L"D:\\x");
    EXPECT_EQ(JoinWindowsPath(L"D:\\caps", L"x"), L"D:\\caps\\x");
    EXPECT_EQ(JoinWindowsPath(L"D:/caps/", L"x"), L"D:/caps/x");
    EXPECT_EQ(JoinWindowsPath(L"D:", L"x"), L"D:x");
    EXPECT_EQ(JoinWindowsPath(L"", L"x"), L"x");
}

TEST_F(PresetStore, DirectoryFollowsOverrideRegistryAndDefault) {
    EXPECT_EQ(ResolveCaptureDirectory(files), L"C:\\ProgramData\\Pelwark\\wav");
    EXPECT_EQ(ResolvePresetDirectory(files), L"C:\\ProgramData\\Pelwark\\presets");
    files.registry_value = L"";  // an empty value means the built-in directory, as for the effect
    EXPECT_EQ(ResolveCaptureDirectory(files), L"C:\\ProgramData\\Pelwark\\wav");
    files.registry_value = L"D:\\caps";
    EXPECT_EQ(ResolvePresetDirectory(files), L"D:\\presets");
    files.registry_value = L"D:\\caps\\";
    EXPECT_EQ(ResolvePresetDirectory(files), L"D:\\caps\\presets");
    CaptureDirectoryOverride = L"E:\\x\\wav";
    EXPECT_EQ(ResolveCaptureDirectory(files), L"E:\\x\\wav");
    EXPECT_EQ(ResolvePresetDirectory(files), L"E:\\x\\presets");
    PresetDirectoryOverride = L"F:\\p";
    EXPECT_EQ(ResolvePresetDirectory(files), L"F:\\p");
}

TEST(PresetName, AcceptedAndRefusedNames) {
    // Accepted: up to 64 bytes of ASCII, multi-byte UTF-8, inner spaces, and names that only begin
    // like a device name, such as CONSOLE, COM10, LPT0, nul1, AUXx and COM with a superscript
    // digit followed by more text.
    const std::string accepted[] = {
        "normal", "with-dash_1", "with space", "\xE4\xB8\xAD\xE6\x96\x87", std::string(64, 'a'),
        "CONSOLE", "COM10", "LPT0", "nul1", "AUXx", "COM\xC2\xB9x",
    };
    for (const std::string& name : accepted) EXPECT_TRUE(IsValidPresetName(name)) << name;
    // Refused: empty and dot-only names, path separators and other characters not allowed in
    // Windows file names, a trailing dot or space, a leading space, an embedded NUL or tab, and
    // names still holding percent sequences.
    const std::string refused[] = {
        "", ".", "..", "../escape", "..\\escape", "with/slash", "with\\slash", "with:colon",
        "with*star", "with?query", "trailing.", "trailing ", " leading", "with\"quote", "with<gt",
        "with|pipe", std::string(65, 'a'), [] {
            std::string s;
            // Twenty-two three-byte sequences make 66 bytes, over the 64-byte bound, although that
            // is only 22 characters. So the limit counts bytes.
            for (int i = 0; i < 22; ++i) s += "\xE4\xB8\xAD";
            return s;
        }(),
        std::string("a\0b", 3), "tab\there", "%2e%2e", "a%2fb",
        // Windows device names in any letter case, superscript digits included.
        "CON", "con", "Prn", "aux", "NUL", "COM1", "com9", "LPT1", "lPt9", "COM\xC2\xB9",
        "LPT\xC2\xB2", "com\xC2\xB3",
        // Malformed UTF-8.
        "\xFF", "bad\xC3", "\xC0\xAF", "\xED\xA0\x80",
    };
    for (const std::string& name : refused) EXPECT_FALSE(IsValidPresetName(name)) << name;
}

TEST_F(PresetStore, PercentEncodedTraversalIsRefusedAfterDecoding) {
    // These decode to ../x, ..\x, a name with an embedded NUL, CON, con and a lone invalid UTF-8
    // byte, each refused after decoding.
    for (const char* path : {"..%2fx", "%2E%2E%5Cx", "a%00b", "CON", "c%6fn", "%FF"}) {
        EXPECT_FALSE(IsValidPresetName(UrlDecode(path))) << path;
    }
    EXPECT_TRUE(IsValidPresetName(UrlDecode("My%20Preset")));
    // UrlDecode also turns + into a space.
    EXPECT_EQ(UrlDecode("My+Preset"), "My Preset");
}

TEST_F(PresetStore, ListsRegularJsonFilesInEnumerationOrder) {
    const std::wstring dir = L"D:\\presets";
    EXPECT_TRUE(ListPresetNames(files, dir).empty());  // directory missing
    EXPECT_EQ(PresetListJson({}), "{\"presets\":[]}");
    files.directories.insert(dir);
    // The listing keeps regular files and file-targeted links whose names end in lowercase .json,
    // in the fake's enumeration order. It strips the suffix, drops a bare .json, and returns wide
    // names as UTF-8. It does not apply IsValidPresetName, since q"x is listed.
    files.listing_order = {L"b.json", L"a.b.json", L"upper.JSON", L"notes.txt", L"sub.json",
                           L"link.json", L"dangling.json", L".json", L"\x4E2D.json", L"q\"x.json"};
    for (const wchar_t* name : {L"b.json", L"a.b.json", L"upper.JSON", L"notes.txt", L".json",
                                L"\x4E2D.json", L"q\"x.json"}) {
        files.AddFile(JoinWindowsPath(dir, name), "{}");
    }
    files.entries[dir + L"\\sub.json"] = FakeEntry{FakeEntry::Kind::Directory};
    files.entries[dir + L"\\link.json"] = FakeEntry{FakeEntry::Kind::Link};
    FakeEntry dangling{FakeEntry::Kind::Link};
    dangling.link_target_is_file = false;
    files.entries[dir + L"\\dangling.json"] = dangling;
    const auto names = ListPresetNames(files, dir);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a.b", "link", "\xE4\xB8\xAD", "q\"x"}));
    // The quote in q"x is escaped in the JSON list, while the UTF-8 name passes through as is.
    EXPECT_EQ(PresetListJson(names), "{\"presets\":[\"b\",\"a.b\",\"link\",\"\xE4\xB8\xAD\",\"q\\\"x\"]}");
}

TEST_F(PresetStore, ReadWriteDelete) {
    const std::wstring dir = ResolvePresetDirectory(files);
    // The UTF-8 name becomes a wide file name with .json appended under the directory, as the
    // second call shows for a multi-byte name.
    const std::wstring path = PresetFilePath(dir, "My Preset");
    EXPECT_EQ(path, L"C:\\ProgramData\\Pelwark\\presets\\My Preset.json");
    EXPECT_EQ(PresetFilePath(L"D:\\p", "\xE4\xB8\xAD"), L"D:\\p\\\x4E2D.json");

    std::string document;
    EXPECT_FALSE(ReadPresetFile(files, path, document));  // missing
    files.AddFile(path, "");
    EXPECT_FALSE(ReadPresetFile(files, path, document));  // empty counts as no preset
    files.AddFile(path, std::string(kMaxPresetFileBytes + 1, 'x'));
    EXPECT_FALSE(ReadPresetFile(files, path, document));  // too large
    files.AddFile(path, "hand-written, served unchanged\n");
    EXPECT_TRUE(ReadPresetFile(files, path, document));
    EXPECT_EQ(document, "hand-written, served unchanged\n");

    // Writing first creates the preset directory, recorded once in files.created, then stores the
    // bytes exactly as given.
    EXPECT_TRUE(WritePresetFile(files, dir, path, "{\"bypass\":true}"));
    EXPECT_EQ(files.created, std::vector<std::wstring>{dir});
    EXPECT_EQ(files.entries[path].bytes, "{\"bypass\":true}");

    // When the fake's replace step fails, the write reports false and the earlier contents stay
    // intact.
    files.fail_replace = true;
    EXPECT_FALSE(WritePresetFile(files, dir, path, "new"));
    EXPECT_EQ(files.entries[path].bytes, "{\"bypass\":true}");

    // Deleting tells apart success, a file already missing, and a removal the file system refused.
    EXPECT_EQ(DeletePresetFile(files, path), FileResult::Ok);
    EXPECT_EQ(DeletePresetFile(files, path), FileResult::NotFound);
    files.AddFile(path, "x");
    files.entries[path].remove_fails = true;
    EXPECT_EQ(DeletePresetFile(files, path), FileResult::Failed);
}

}  // namespace
}  // namespace pelwark
