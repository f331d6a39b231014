#include "registration.h"

#include "apo_interfaces.h"
#include "pelwark_clsids.h"

namespace pelwark::windows_apo {
namespace {

#define PELWARK_VENDOR_TEXT L"Copyright (c) Pelwark. All rights reserved."

// Constant-initialized, so both records exist as soon as the library is mapped, and kept
// in a section of their own beside the real-time code.
__attribute__((section("RT_DATA"))) APO_REG_PROPERTIES g_render_registration = {
    CLSID_PelwarkRenderApo,
    APO_FLAG_DEFAULT,
    L"Pelwark Footstep Enhancement Render APO",
    PELWARK_VENDOR_TEXT,
    1, 0,            // version
    1, 1,            // input connections
    1, 1,            // output connections
    0xFFFFFFFF,      // instances
    1,
    {IID_IAudioProcessingObject},
};

__attribute__((section("RT_DATA"))) APO_REG_PROPERTIES g_capture_registration = {
    CLSID_PelwarkCaptureApo,
    APO_FLAG_DEFAULT,
    L"Pelwark Capture Pass-Through APO",
    PELWARK_VENDOR_TEXT,
    1, 0,
    1, 1,
    1, 1,
    0xFFFFFFFF,
    1,
    {IID_IAudioProcessingObject},
};

}  // namespace

const APO_REG_PROPERTIES* RenderRegistration() { return &g_render_registration; }
const APO_REG_PROPERTIES* CaptureRegistration() { return &g_capture_registration; }

}  // namespace pelwark::windows_apo
