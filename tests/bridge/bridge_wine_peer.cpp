// The other process of the Windows bridge tests. Modes (exit code 10 created, 11 opened, 0 ok,
// anything else a failure, with a line on standard error):
//   open-check <name> <strength>          open, expect that strength, report a capture status
//   create-hold <name> <ready> <release>  create, publish settings, signal ready, wait for release
//   race <name> <go> <done> <release>     wait for go, open or create, release the done semaphore,
//                                         then wait for release (so the block outlives every racer)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "control_access.h"

namespace {

using namespace pelwark;

constexpr int kCreated = 10;
constexpr int kOpened = 11;
constexpr int kFailed = 3;
constexpr int kMismatch = 4;
constexpr DWORD kWaitMs = 30000;

int Fail(int code, const std::string& what) {
  std::fprintf(stderr, "bridge_wine_peer: %s\n", what.c_str());
  return code;
}

bool WaitNamed(const wchar_t* name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!event) return false;
  const bool signalled = WaitForSingleObject(event, kWaitMs) == WAIT_OBJECT_0;
  CloseHandle(event);
  return signalled;
}

bool SignalNamed(const wchar_t* name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return false;
  const bool ok = SetEvent(event) != FALSE;
  CloseHandle(event);
  return ok;
}

int OpenCheck(const wchar_t* name, float strength) {
  ControlBridge bridge;
  std::string message;
  if (!bridge.Open(name, message)) return Fail(kFailed, message);
  if (message != "opened shared control bridge") return Fail(kMismatch, message);
  EffectControl control;
  if (!ReadEffectControl(bridge, control) || control.enhance_strength != strength || control.bypass) {
    return Fail(kMismatch, "effect control differs");
  }
  RecordCaptureStatus(bridge, kCaptureStateExported, 77, 9);
  return 0;
}

int CreateHold(const wchar_t* name, const wchar_t* ready, const wchar_t* release) {
  ControlBridge bridge;
  std::string message;
  if (!bridge.Create(name, message)) return Fail(kFailed, message);
  const bool created = message == "created shared control bridge";
  EqSettings eq;
  eq.bypass = false;
  eq.bands[3] = EqBand{1, 250.0f, 4.5f, 2.0f};
  if (PublishEffectControl(bridge, false, true, 0.25f) != kControlOk || PublishEq(bridge, eq) != kControlOk) {
    return Fail(kFailed, "publishing failed");
  }
  if (!SignalNamed(ready)) return Fail(kFailed, "cannot signal ready");
  if (!WaitNamed(release)) return Fail(kFailed, "no release");
  return created ? kCreated : kOpened;
}

int Race(const wchar_t* name, const wchar_t* go, const wchar_t* done, const wchar_t* release) {
  if (!WaitNamed(go)) return Fail(kFailed, "no go");
  ControlBridge bridge;
  std::string message;
  const bool ok = bridge.Create(name, message);
  AlgorithmSettings settings;
  const bool valid = ok && InspectControlBlock(bridge) == ControlBlockLayout::Compatible &&
                     ReadAlgorithmSettings(bridge, settings) && settings.stereo_link == 1;
  HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, done);
  if (semaphore) {
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
  }
  if (!ok) return Fail(kFailed, message);
  if (!valid) return Fail(kMismatch, "block without its defaults");
  if (!WaitNamed(release)) return Fail(kFailed, "no release");
  return message == "created shared control bridge" ? kCreated : kOpened;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"open-check" && argc == 4) return OpenCheck(argv[2], std::wcstof(argv[3], nullptr));
  if (mode == L"create-hold" && argc == 5) return CreateHold(argv[2], argv[3], argv[4]);
  if (mode == L"race" && argc == 6) return Race(argv[2], argv[3], argv[4], argv[5]);
  return Fail(2, "usage: open-check|create-hold|race ...");
}
