/*
 * Runs the Windows file layer and the capture, export and preset helpers built on it against a
 * real directory under the temporary folder. Each TempDir test gets its own directory from SetUp,
 * and TearDown clears the global capture and preset overrides before removing the tree, so no test
 * sees another's files. The tests check that links and directories never pass as capture files,
 * that an export is only moved or deleted as a whole, that preset writes replace the old file or
 * leave it untouched, and that reads and listings keep their size and name rules. Session tokens
 * and the registry value read from the 64-bit view are checked separately.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "capture_directory.h"
#include "capture_export.h"
#include "capture_zip.h"
#include "preset_store.h"
#include "read_file_win.h"
#include "regular_file_win.h"
#include "service_files_win.h"
#include "session_token_win.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {
namespace {

// A fresh directory under the temporary folder, removed with its content afterwards.
class TempDir : public ::testing::Test {
protected:
    // The process ID and tick count in the name keep parallel runs and successive tests in
    // separate directories.
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        dir = JoinWindowsPath(base, L"pelwark-svc-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(GetTickCount64()));
        ASSERT_TRUE(files.CreateDirectories(dir));
    }
    // The overrides are process-wide, so clearing them keeps the next test from resolving paths
    // into a directory that is about to be removed.
    void TearDown() override {
        CaptureDirectoryOverride.clear();
        PresetDirectoryOverride.clear();
        RemoveTree(dir);
    }

    // Recurses only into real directories; a reparse point is removed as an entry and never
    // followed, so the removal cannot reach files outside the tree.
    static void RemoveTree(const std::wstring& path) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW(JoinWindowsPath(path, L"*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = JoinWindowsPath(path, name);
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    RemoveTree(child);
                } else if (!DeleteFileW(child.c_str())) {
                    RemoveDirectoryW(child.c_str());
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        // Runs last, once the children are gone; errors are ignored because this is cleanup.
        RemoveDirectoryW(path.c_str());
    }

    // CREATE_ALWAYS truncates an existing file. The ASSERT only returns from this helper, so the
    // calling test goes on after a failed create.
    void Write(const std::wstring& path, const std::string& bytes) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

    WindowsServiceFiles files;
    std::wstring dir;
};

TEST_F(TempDir, CaptureEntriesAreCheckedWithoutFollowingLinks) {
    const std::wstring file = JoinWindowsPath(dir, L"a.wav");
    const std::wstring folder = JoinWindowsPath(dir, L"b.wav");
    Write(file, "12345");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    uint64_t size = 0;
    EXPECT_EQ(files.InspectCaptureEntry(file, size), CaptureEntryKind::RegularFile);
    EXPECT_EQ(size, 5u);
    // A directory with a capture file's name counts as missing, not as a file of size zero.
    EXPECT_EQ(files.InspectCaptureEntry(folder, size), CaptureEntryKind::Missing);
    EXPECT_EQ(files.InspectCaptureEntry(JoinWindowsPath(dir, L"none.wav"), size),
              CaptureEntryKind::Missing);

    std::unique_ptr<CaptureFileReader> reader;
    EXPECT_EQ(files.OpenCaptureFile(folder, reader), CaptureOpenResult::Missing);
    EXPECT_EQ(files.OpenCaptureFile(JoinWindowsPath(dir, L"none.wav"), reader),
              CaptureOpenResult::Missing);
    ASSERT_EQ(files.OpenCaptureFile(file, reader), CaptureOpenResult::Opened);
    EXPECT_EQ(reader->Size(), 5u);
    char buffer[16];
    // The first read returns all 5 bytes and the next returns 0 at the end; Rewind then starts
    // again from the first byte.
    EXPECT_EQ(reader->Read(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(reader->Read(buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(reader->Rewind());
    EXPECT_EQ(reader->Read(buffer, 2), 2);
    // While the download holds the file, it cannot be replaced or deleted under it.
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    reader.reset();

    // A file held without sharing cannot be opened: that is "cannot read", not "missing".
    HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // A sharing violation is reported as CannotOpen, keeping it apart from a file that does not
    // exist.
    EXPECT_EQ(files.OpenCaptureFile(file, reader), CaptureOpenResult::CannotOpen);
    // The download then checks the entry without opening it, like the other files, first.
    EXPECT_EQ(files.InspectCaptureEntry(file, size), CaptureEntryKind::RegularFile);
    EXPECT_EQ(size, 5u);
    CloseHandle(exclusive);

    // A second removal reports NotFound, and a directory is never removed through RemoveEntry.
    EXPECT_EQ(files.RemoveEntry(file), FileResult::Ok);
    EXPECT_EQ(files.RemoveEntry(file), FileResult::NotFound);
    EXPECT_EQ(files.RemoveEntry(folder), FileResult::Failed);
}

TEST_F(TempDir, SymbolicLinksCountAsMissingCaptureFiles) {
    const std::wstring target = JoinWindowsPath(dir, L"target.wav");
    const std::wstring link = JoinWindowsPath(dir, L"link.wav");
    Write(target, "abc");
    // Wine reports success without making the link: skip unless it really exists.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2 /* unprivileged create */) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "symbolic links are not available here";
    }
    uint64_t size = 0;
    // A link to a regular file is refused by both the inspection and the open, even though its
    // target is a valid capture file.
    EXPECT_EQ(files.InspectCaptureEntry(link, size), CaptureEntryKind::Missing);
    std::unique_ptr<CaptureFileReader> reader;
    EXPECT_EQ(files.OpenCaptureFile(link, reader), CaptureOpenResult::Missing);
    std::vector<std::wstring> names;
    ASSERT_TRUE(files.ListRegularFiles(dir, names));
    EXPECT_EQ(names.size(), 2u);  // a link to a regular file is listed as a file
    // Removing the link leaves its target in place as a regular file.
    EXPECT_EQ(files.RemoveEntry(link), FileResult::Ok);
    EXPECT_EQ(files.InspectCaptureEntry(target, size), CaptureEntryKind::RegularFile);
}

TEST_F(TempDir, ExportReadinessAndDeletionOnRealFiles) {
    CaptureDirectoryOverride = dir;
    uint64_t bytes = 0;
    // Before any file exists the export is not ready.
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    for (const char* name : kCaptureFileNames) Write(JoinWindowsPath(dir, Utf8ToWide(name)), "RIFF");
    EXPECT_TRUE(CaptureExportReady(files, bytes));
    // Each capture file holds the four bytes "RIFF", so 16 is that size summed over the names in
    // kCaptureFileNames.
    EXPECT_EQ(bytes, 16u);

    // The export's time is its newest file's, converted from the file time exactly.
    int64_t written = 0;
    EXPECT_TRUE(CaptureExportWriteTime(files, written));
    // Freshly written files carry the current time; the 120 second margin absorbs slow runs and
    // clock rounding.
    EXPECT_LE(std::abs(written - static_cast<int64_t>(std::time(nullptr))), 120);
    const int64_t later = 1893456000;  // 2030-01-01 00:00:00 UTC
    // FILETIME counts 100 nanosecond ticks from 1601, so seconds are multiplied by 10^7 and the
    // offset between that epoch and the Unix one is added.
    const uint64_t ticks = static_cast<uint64_t>(later) * 10000000u + 116444736000000000u;
    const FILETIME stamp{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // FILE_WRITE_ATTRIBUTES is enough access for SetFileTime, and no sharing is needed because
    // nothing else holds the file.
    HANDLE second = CreateFileW(JoinWindowsPath(dir, Utf8ToWide(kCaptureFileNames[1])).c_str(),
                                FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // The null pointers leave the creation and access times unchanged; only the last write time
    // moves forward.
    EXPECT_TRUE(SetFileTime(second, nullptr, nullptr, &stamp));
    CloseHandle(second);
    EXPECT_TRUE(CaptureExportWriteTime(files, written));
    // The second file is now the newest, so the export time equals its stamp to the second.
    EXPECT_EQ(written, later);
    std::string error;
    EXPECT_TRUE(DeleteCaptureFiles(files, error));
    // After deletion the byte count is reset to 0 and no write time is reported.
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(CaptureExportWriteTime(files, written));
    EXPECT_TRUE(DeleteCaptureFiles(files, error));  // nothing left: still fine
}

// The export on offer goes aside before an export is posted and comes back when none is carried
// out; a file that a download holds open keeps the whole export where it is.
TEST_F(TempDir, TheExportOnOfferIsSetAsideAndPutBackOnRealFiles) {
    CaptureDirectoryOverride = dir;
    // Each file holds its own name, so the content read back later shows which file ended up under
    // which name.
    for (const char* name : kCaptureFileNames) Write(JoinWindowsPath(dir, Utf8ToWide(name)), name);
    const std::wstring second = JoinWindowsPath(dir, Utf8ToWide(kCaptureFileNames[1]));
    std::unique_ptr<CaptureFileReader> reader;
    // The open reader plays a download in progress that holds the second file.
    ASSERT_EQ(files.OpenCaptureFile(second, reader), CaptureOpenResult::Opened);
    std::string error;
    EXPECT_FALSE(SetAsideCaptureFiles(files, error));
    EXPECT_EQ(error, "nothing was exported: capture-2-algorithm-in.wav of the export that was ready could not "
                     "be set aside, so that export is kept");
    uint64_t bytes = 0;
    // A failed set-aside leaves the whole export on offer, including the files that could have
    // been moved.
    EXPECT_TRUE(CaptureExportReady(files, bytes));
    reader.reset();

    ASSERT_TRUE(SetAsideCaptureFiles(files, error));
    EXPECT_FALSE(CaptureExportReady(files, bytes));
    std::string kept;
    // A set-aside file keeps its full path with kSetAsideCaptureSuffix appended.
    const std::wstring aside = second + Utf8ToWide(kSetAsideCaptureSuffix);
    EXPECT_EQ(files.ReadSmallFile(aside, 64, kept), FileResult::Ok);
    EXPECT_EQ(kept, kCaptureFileNames[1]);
    ASSERT_TRUE(PutBackCaptureFiles(files));
    EXPECT_TRUE(CaptureExportReady(files, bytes));
    // Putting back removes the set-aside name rather than leaving a copy behind.
    EXPECT_EQ(GetFileAttributesW(aside.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(PutBackCaptureFiles(files));  // nothing set aside
}

TEST_F(TempDir, PresetFilesAreReplacedWhole) {
    // The nested directories do not exist yet, and the path ends in a separator; resolving the
    // preset directory must cope with both.
    PresetDirectoryOverride = JoinWindowsPath(dir, L"nested\\presets\\");
    const std::wstring presets = ResolvePresetDirectory(files);
    // A name with non-ASCII characters checks that the UTF-8 name survives the path conversion and
    // the listing.
    const std::wstring path = PresetFilePath(presets, "\xE4\xB8\xAD A");
    ASSERT_TRUE(WritePresetFile(files, presets, path, "first"));
    // The second write replaces the first completely rather than appending to it.
    ASSERT_TRUE(WritePresetFile(files, presets, path, "second"));
    std::string document;
    ASSERT_TRUE(ReadPresetFile(files, path, document));
    EXPECT_EQ(document, "second");
    EXPECT_EQ(ListPresetNames(files, presets), std::vector<std::string>{"\xE4\xB8\xAD A"});

    // The target held open without delete sharing: the move fails, the old file stays.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WritePresetFile(files, presets, path, "third"));
    CloseHandle(held);
    ASSERT_TRUE(ReadPresetFile(files, path, document));
    EXPECT_EQ(document, "second");
    // The failed move leaves no temporary file behind.
    EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    // The temporary name taken by a directory: nothing is written, the old file stays.
    ASSERT_TRUE(CreateDirectoryW((path + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(WritePresetFile(files, presets, path, "fourth"));
    ASSERT_TRUE(ReadPresetFile(files, path, document));
    EXPECT_EQ(document, "second");
    // Removing the directory frees the temporary name for the delete checks that follow.
    RemoveDirectoryW((path + L".tmp").c_str());

    EXPECT_EQ(DeletePresetFile(files, path), FileResult::Ok);
    // Deleting again reports NotFound, and reading the deleted preset fails.
    EXPECT_EQ(DeletePresetFile(files, path), FileResult::NotFound);
    EXPECT_FALSE(ReadPresetFile(files, path, document));
}

TEST_F(TempDir, ListingAndLimitedReads) {
    std::vector<std::wstring> names;
    // Listing a directory that does not exist fails instead of returning an empty list.
    EXPECT_FALSE(files.ListRegularFiles(JoinWindowsPath(dir, L"missing"), names));
    Write(JoinWindowsPath(dir, L"a.json"), "{}");
    Write(JoinWindowsPath(dir, L"b.JSON"), "{}");
    ASSERT_TRUE(CreateDirectoryW(JoinWindowsPath(dir, L"c.json").c_str(), nullptr));
    PresetDirectoryOverride = dir;
    // b.JSON is left out because the extension must match in lowercase, and c.json because it is a
    // directory, so only "a" is listed.
    EXPECT_EQ(ListPresetNames(files, dir), std::vector<std::string>{"a"});

    const std::wstring big = JoinWindowsPath(dir, L"big.json");
    // One byte over the preset limit is enough to refuse the whole read.
    Write(big, std::string(kMaxPresetFileBytes + 1, 'x'));
    std::string bytes;
    // A refused read leaves bytes empty instead of holding a partial file.
    EXPECT_EQ(ReadFileLimited(big, kMaxPresetFileBytes, bytes), FileResult::Failed);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadFileLimited(JoinWindowsPath(dir, L"none"), 10, bytes), FileResult::NotFound);
    // ReadFileToString has no size limit and returns an empty string for a missing file, so that
    // case cannot be told apart from an empty file.
    EXPECT_EQ(ReadFileToString(big).size(), kMaxPresetFileBytes + 1);
    EXPECT_EQ(ReadFileToString(JoinWindowsPath(dir, L"none")), "");
}

TEST_F(TempDir, RegularFileCheck) {
    const std::wstring file = JoinWindowsPath(dir, L"nrx.dll");
    const std::wstring folder = JoinWindowsPath(dir, L"model_weights.bin");
    Write(file, "x");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(IsRegularFile(file));
    EXPECT_FALSE(IsRegularFile(folder));
    EXPECT_FALSE(IsRegularFile(JoinWindowsPath(dir, L"none")));
    // A path under a parent that does not exist is reported as no file, not as an error.
    EXPECT_FALSE(IsRegularFile(JoinWindowsPath(JoinWindowsPath(dir, L"none"), L"nrx.dll")));
    // A file that another process holds without sharing is still there.
    HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsRegularFile(file));
    CloseHandle(exclusive);
}

TEST(SessionToken, FortyEightLowerCaseHexDigits) {
    const std::string a = GenerateSessionToken();
    const std::string b = GenerateSessionToken();
    ASSERT_EQ(a.size(), 48u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two calls in a row must give different tokens.
    EXPECT_NE(a, b);
}

TEST(CaptureDirectoryRegistry, ReadsTheValueFromThe64BitView) {
    const std::wstring subkey = L"SOFTWARE\\PelwarkTest-" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    // KEY_WOW64_64KEY writes to the 64-bit view whatever the bitness of the test build, which is
    // the view the reader is expected to use.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null, as REG_SZ data normally does.
    const auto set_string = [&](const std::wstring& text) {
        RegSetValueExW(key, L"CaptureDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    };
    std::wstring value;
    EXPECT_FALSE(ReadCaptureDirectoryValue(subkey.c_str(), value));  // no value yet

    set_string(L"D:\\caps");
    EXPECT_TRUE(ReadCaptureDirectoryValue(subkey.c_str(), value));
    EXPECT_EQ(value, L"D:\\caps");

    // 259 characters plus the terminating null come to exactly 520 bytes, the longest value
    // expected to be read back.
    set_string(std::wstring(259, L'x'));
    EXPECT_TRUE(ReadCaptureDirectoryValue(subkey.c_str(), value));
    EXPECT_EQ(value.size(), 259u);
    set_string(std::wstring(260, L'x'));  // does not fit the 520-byte buffer
    EXPECT_FALSE(ReadCaptureDirectoryValue(subkey.c_str(), value));

    const DWORD number = 7;
    RegSetValueExW(key, L"CaptureDirectory", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
    // A value of the right name but of type REG_DWORD is refused instead of being read as text.
    EXPECT_FALSE(ReadCaptureDirectoryValue(subkey.c_str(), value));

    RegCloseKey(key);
    // The key is deleted from the same 64-bit view it was created in.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_WOW64_64KEY, 0);
}

}  // namespace
}  // namespace pelwark
