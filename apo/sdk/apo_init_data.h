// Builds the initialisation data an audio engine passes to IAudioProcessingObject::Initialize,
// for the stand-in host and the tests that play the audio engine's part.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "apo_types.h"

namespace pelwark {

// size bytes of an APOInitBaseStruct-led record (the buffer is never shorter than the largest
// record, so a caller may overwrite any field): cbSize and clsid when the base record fits, the
// processing mode for the two records that carry one.
inline std::vector<BYTE> MakeApoInitData(uint32_t size, const CLSID& clsid, const GUID& mode) {
    std::vector<BYTE> data(std::max<size_t>(size, sizeof(APOInitSystemEffects2)), 0);
    if (size >= sizeof(APOInitBaseStruct)) {
        std::memcpy(data.data() + offsetof(APOInitBaseStruct, cbSize), &size, sizeof(size));
        std::memcpy(data.data() + offsetof(APOInitBaseStruct, clsid), &clsid, sizeof(clsid));
    }
    if (size == sizeof(APOInitSystemEffects2)) {
        std::memcpy(data.data() + offsetof(APOInitSystemEffects2, AudioProcessingMode), &mode,
                    sizeof(mode));
    } else if (size == sizeof(APOInitSystemEffects3)) {
        std::memcpy(data.data() + offsetof(APOInitSystemEffects3, AudioProcessingMode), &mode,
                    sizeof(mode));
    }
    return data;
}

}  // namespace pelwark
