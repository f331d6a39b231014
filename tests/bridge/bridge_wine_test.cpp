// Two real processes meet in one named control block: the test and bridge_wine_peer.exe, started
// with CreateProcessW. Covers both start orders, the creation race and the mapping's security.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control_access.h"
#include "test_names.h"

namespace pelwark {
namespace {

// Upper bound for every wait on a peer or a named object, so a hung peer fails the test after 30 s
// instead of blocking it. kCreated and kOpened must equal the exit codes bridge_wine_peer returns
// for a created block and an opened one.
constexpr DWORD kWaitMs = 30000;
constexpr DWORD kCreated = 10;
constexpr DWORD kOpened = 11;

// Looks for the peer next to the running test executable. find_last_of accepts either separator
// and the +1 keeps it; with no separator, npos+1 wraps to 0 and only the bare file name remains.
std::wstring PeerPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"bridge_wine_peer.exe";
}

// One started peer; ended by this test (by its own handle) if it is still running at the end.
class Peer {
 public:
  explicit Peer(const std::wstring& arguments) {
    // The path is quoted so that a directory containing spaces stays one argument.
    std::wstring command = L"\"" + PeerPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into its command line, hence the writable command.data() buffer
    // rather than a literal.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info_)) {
      // Only the process handle is used, so the thread handle is closed at once.
      CloseHandle(info_.hThread);
    } else {
      // A failed start leaves hProcess null, which Started reports and the destructor skips.
      info_.hProcess = nullptr;
    }
  }
  ~Peer() {
    if (!info_.hProcess) return;
    // A zero-timeout poll. A peer still running is ended with code 99 so it cannot outlive the
    // test, for example one left waiting on a release event after an ASSERT returned early.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hProcess);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  // The exit code, or STILL_ACTIVE when it did not end in time.
  DWORD Wait() const {
    // STILL_ACTIVE differs from 0, kCreated and kOpened, so a timed-out peer fails any exit-code
    // expectation.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, kWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

// Closes one kernel handle on scope exit. A null handle from a failed Create call is held and
// skipped, so the check can come after wrapping.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

TEST(BridgeTwoProcesses, ServiceCreatesEffectOpens) {
  const std::wstring name = UniqueMappingName(L"svc-first");
  ControlBridge service;
  std::string message;
  ASSERT_TRUE(service.Create(name, message)) << message;
  // 0.625 is exact in binary floating point, so the peer's wcstof parse of "0.625" passes its
  // plain != comparison.
  ASSERT_EQ(PublishEffectControl(service, false, false, 0.625f), kControlOk);

  Peer effect(L"open-check " + name + L" 0.625");
  ASSERT_TRUE(effect.Started());
  EXPECT_EQ(effect.Wait(), 0u);

  // The peer's capture status (exported, 77, 9) is read back through this process's own view,
  // showing that the write crossed processes.
  ApoDiagnostics diagnostics;
  ASSERT_TRUE(ReadDiagnostics(service, diagnostics));
  EXPECT_TRUE(diagnostics.capture_reported);
  EXPECT_EQ(diagnostics.capture_state, kCaptureStateExported);
  EXPECT_EQ(diagnostics.capture_seconds, 77u);
  EXPECT_EQ(diagnostics.capture_detail_code, 9u);
}

TEST(BridgeTwoProcesses, EffectCreatesServiceOpens) {
  const std::wstring name = UniqueMappingName(L"fx-first");
  const std::wstring ready = name + L"-ready", release = name + L"-release";
  // Both manual-reset events must exist before the peer starts. The peer only opens them by name
  // and fails with "cannot signal ready" or "no release" if they are missing.
  Handle ready_event(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
  Handle release_event(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
  ASSERT_TRUE(ready_event.get() && release_event.get());

  Peer effect(L"create-hold " + name + L" " + ready + L" " + release);
  ASSERT_TRUE(effect.Started());
  ASSERT_EQ(WaitForSingleObject(ready_event.get(), kWaitMs), WAIT_OBJECT_0);

  ControlBridge service;
  std::string message;
  // Create on a name the peer already holds must open the block, not reinitialise it; otherwise
  // the peer's published values below would read as defaults.
  ASSERT_TRUE(service.Create(name, message)) << message;
  EXPECT_EQ(message, "opened shared control bridge");
  EffectControl control;
  ASSERT_TRUE(ReadEffectControl(service, control));
  EXPECT_FALSE(control.bypass);
  EXPECT_TRUE(control.bypass_all);
  EXPECT_EQ(control.enhance_strength, 0.25f);
  EqSettings eq;
  ASSERT_TRUE(ReadEq(service, eq));
  EXPECT_FALSE(eq.bypass);
  EXPECT_EQ(eq.generation, 1u);
  EXPECT_EQ(eq.bands[3].freq_hz, 250.0f);
  EXPECT_EQ(eq.bands[3].gain_db, 4.5f);
  EXPECT_EQ(eq.bands[4].freq_hz, 1000.0f);  // the peer published a whole default set

  SetEvent(release_event.get());
  // The peer found no block, so it exits with kCreated once released.
  EXPECT_EQ(effect.Wait(), kCreated);
}

TEST(BridgeTwoProcesses, RacingCreatorsEndWithExactlyOneCreator) {
  constexpr int kRacers = 6;
  const std::wstring name = UniqueMappingName(L"race");
  const std::wstring go = name + L"-go", done = name + L"-done", release = name + L"-release";
  Handle go_event(CreateEventW(nullptr, TRUE, FALSE, go.c_str()));
  Handle release_event(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
  // Each racer releases the semaphore once after its checks, whatever they found, so the test
  // collects kRacers counts before releasing anyone.
  Handle done_semaphore(CreateSemaphoreW(nullptr, 0, kRacers, done.c_str()));
  ASSERT_TRUE(go_event.get() && release_event.get() && done_semaphore.get());

  std::vector<std::unique_ptr<Peer>> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.push_back(std::make_unique<Peer>(L"race " + name + L" " + go + L" " + done + L" " + release));
    ASSERT_TRUE(racers.back()->Started());
  }
  Sleep(200);  // let them all reach the start line
  SetEvent(go_event.get());
  for (int i = 0; i < kRacers; ++i) ASSERT_EQ(WaitForSingleObject(done_semaphore.get(), kWaitMs), WAIT_OBJECT_0);
  // Releasing only after every racer has reported keeps the block mapped in the meantime. If an
  // early racer exited and dropped the last handle, a later one would create the block afresh and
  // two creators would be counted.
  SetEvent(release_event.get());

  int created = 0, opened = 0;
  for (const auto& racer : racers) {
    const DWORD code = racer->Wait();
    // A failing racer's code (3, 4 or STILL_ACTIVE) counts toward neither total, so one
    // expectation or the other catches it.
    created += code == kCreated;
    opened += code == kOpened;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(opened, kRacers - 1);
}

// What the allowed entries of a DACL grant one SID, with generic rights mapped as a file
// mapping maps them (the system may store either form).
ACCESS_MASK MappedGrant(PACL dacl, PSID sid) {
  // Gives section rights for each generic right, so an ACE stored as GA or GENERIC_READ compares
  // equal to one stored in specific bits.
  GENERIC_MAPPING section{STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ,
                          STANDARD_RIGHTS_WRITE | SECTION_MAP_WRITE,
                          STANDARD_RIGHTS_EXECUTE | SECTION_MAP_EXECUTE, SECTION_ALL_ACCESS};
  ACCESS_MASK granted = 0;
  // Sums only access-allowed ACEs for this exact SID. Deny entries and group membership are not
  // considered, and a null DACL yields 0.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (!EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid)) continue;
    ACCESS_MASK mask = allowed->Mask;
    MapGenericMask(&mask, &section);
    granted |= mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  }
  return granted;
}

TEST(BridgeMappingSecurity, AuthenticatedUsersReadAndWriteOnlyNoWriteForEveryoneOrLowIntegrity) {
  const std::wstring name = UniqueMappingName(L"security");
  ControlBridge bridge;
  std::string message;
  ASSERT_TRUE(bridge.Create(name, message)) << message;

  // READ_CONTROL is enough to read the descriptor and grants nothing on the block itself.
  Handle mapping(OpenFileMappingW(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(mapping.get());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetSecurityInfo(mapping.get(), SE_KERNEL_OBJECT,
                            DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl = text;
  LocalFree(text);
  const std::string shown(sddl.begin(), sddl.end());
  EXPECT_EQ(sddl.rfind(L"D:P", 0), 0u) << shown;  // protected: nothing inherited
  EXPECT_NE(sddl.find(L"(A;;GA;;;LS)"), std::wstring::npos) << shown;  // the audio engine
  // No ACE at all may name Everyone (WD) or the write-restricted SID (WR).
  EXPECT_EQ(sddl.find(L";;;WD)"), std::wstring::npos) << shown;
  EXPECT_EQ(sddl.find(L";;;WR)"), std::wstring::npos) << shown;
  // Wine keeps no integrity labels; where there is one, it must be medium.
  if (sddl.find(L"S:") != std::wstring::npos) {
    EXPECT_NE(sddl.find(L";;;ME)"), std::wstring::npos) << shown;
  }

  // The service runs as an authenticated user: it reads and writes the block, nothing more
  // (no delete, no change of the descriptor or owner, no execute).
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof(sid);
  ASSERT_TRUE(CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, sid, &sid_size));
  // An exact comparison, not a subset check: any extra right in the allowed entries fails it.
  EXPECT_EQ(MappedGrant(dacl, sid),
            static_cast<ACCESS_MASK>(STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ |
                                     SECTION_MAP_WRITE))
      << shown;
  // GetSecurityInfo allocated the descriptor that dacl points into, so dacl is valid only until
  // this LocalFree.
  LocalFree(descriptor);
}

}  // namespace
}  // namespace pelwark
