// The two creatable effects: the footstep enhancement on a render endpoint and the
// pass-through on a capture endpoint. They differ only in kind and registration record.
#pragma once

#include "com_object.h"
#include "pelwark_apo_common.h"
#include "registration.h"

namespace pelwark::windows_apo {

class PelwarkRenderApo : public com::ComObjectRoot, public PelwarkApoCommon {
 public:
  PelwarkRenderApo() : PelwarkApoCommon(RenderRegistration(), kEffectKindRender) {}
};

class PelwarkCaptureApo : public com::ComObjectRoot, public PelwarkApoCommon {
 public:
  PelwarkCaptureApo() : PelwarkApoCommon(CaptureRegistration(), kEffectKindCapture) {}
};

}  // namespace pelwark::windows_apo
