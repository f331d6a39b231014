// The registration records that describe the two effects to the audio engine.
#pragma once

#include "apo_types.h"

namespace pelwark::windows_apo {

const APO_REG_PROPERTIES* RenderRegistration();
const APO_REG_PROPERTIES* CaptureRegistration();

}  // namespace pelwark::windows_apo
