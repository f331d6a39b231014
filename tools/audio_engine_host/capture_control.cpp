#include "capture_control.h"

#include <windows.h>

#include "control_access.h"

namespace pelwark::host {
namespace {

// The worker takes the start only after arming its first rings, which a busy machine can take
// many seconds over: a start is given half a minute.
constexpr int kStartAttempts = 30;
constexpr DWORD kStartWaitMs = 1000;
constexpr DWORD kExportWaitMs = 10000;

std::wstring ControlMappingName() {
  wchar_t value[256];
  const DWORD length = GetEnvironmentVariableW(L"PELWARK_CONTROL_MAP", value, 256);
  if (length == 0 || length >= 256) return kDefaultControlMappingName;
  return std::wstring(value, length);
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

bool CaptureControl::Start(uint32_t seconds, std::wstring& message) {
  if (seconds == 120) seconds = 121;
  if (seconds > 300) seconds = 300;
  std::string bridge_message;
  if (!bridge_.Create(ControlMappingName(), bridge_message)) {
    message = Widen(bridge_message);
    return false;
  }
  // The worker ignores a command that is already there at its first poll, which comes
  // only after it has armed itself: post again until one start is taken.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (PostCaptureCommand(bridge_, kCaptureActionStart, static_cast<uint16_t>(seconds)) != 0) {
      message = L"cannot post the capture start";
      return false;
    }
    if (WaitForReport(kCaptureStateArmed, seconds, kStartWaitMs, message)) return true;
  }
  return false;
}

bool CaptureControl::Export(std::wstring& message) {
  if (PostCaptureCommand(bridge_, kCaptureActionExport, 0) != 0) {
    message = L"cannot post the capture export";
    return false;
  }
  return WaitForReport(kCaptureStateExported, 0, kExportWaitMs, message);
}

// Waits for the report of the given state (and seconds, when not 0); an error report or
// a timeout fails.
bool CaptureControl::WaitForReport(uint32_t state, uint32_t seconds, unsigned long timeout_ms,
                                   std::wstring& message) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (GetTickCount64() < deadline) {
    ApoDiagnostics diagnostics;
    if (ReadDiagnostics(bridge_, diagnostics) && diagnostics.capture_reported) {
      last_state_ = diagnostics.capture_state;
      const bool seconds_ok = seconds == 0 || diagnostics.capture_seconds == seconds;
      if (diagnostics.capture_state == state && seconds_ok) return true;
      if (diagnostics.capture_state == kCaptureStateError) {
        message = L"the capture worker reported an error (detail " +
                  std::to_wstring(diagnostics.capture_detail_code) + L")";
        return false;
      }
    }
    Sleep(20);
  }
  message = L"no capture report within " + std::to_wstring(timeout_ms) + L" ms";
  return false;
}

}  // namespace pelwark::host
