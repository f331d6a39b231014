// Runs a capture through the control block as the control service would: start before
// the audio plays, export after it, and wait for the capture worker's report.
#pragma once

#include <cstdint>
#include <string>

#include "control_bridge.h"

namespace pelwark::host {

class CaptureControl {
 public:
  // Arms the recorder for the given seconds (not 120: that is what the worker arms by
  // itself, so the report would not tell the two apart).
  bool Start(uint32_t seconds, std::wstring& message);
  bool Export(std::wstring& message);
  uint32_t LastState() const { return last_state_; }

 private:
  bool WaitForReport(uint32_t state, uint32_t seconds, unsigned long timeout_ms,
                     std::wstring& message);

  ControlBridge bridge_;
  uint32_t last_state_ = 0;
};

}  // namespace pelwark::host
