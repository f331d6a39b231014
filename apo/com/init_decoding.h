// Decoding of the initialisation structure that the audio engine hands to Initialize.
#pragma once

#include <cstdint>

#include "apo_types.h"

namespace pelwark::windows_apo {

// The bit numbers of the control block's mode masks: 1 no mode, 2 DEFAULT, 3 RAW,
// 4 COMMUNICATIONS, 5 SPEECH, 6 MEDIA, 7 MOVIE, 8 NOTIFICATION, 9 any other mode.
uint32_t ProcessingModeIndex(const GUID& mode);

// 1 APOInitBaseStruct (20 bytes), 2 APOInitSystemEffects (56), 3 APOInitSystemEffects2 (88),
// 4 APOInitSystemEffects3 (80), 0 any other size.
uint32_t InitStructKind(uint32_t data_size);

// 0 without data or for an unknown size; 2 (DEFAULT) for the structures without a mode.
uint32_t ModeIndexFromInit(uint32_t data_size, const BYTE* data);

// Only APOInitSystemEffects3 carries a flag that is read.
bool DiscoveryOnlyFromInit(uint32_t data_size, const BYTE* data);

// The cbSize field, when there are at least 20 bytes of data; else 0.
uint32_t DeclaredInitSize(uint32_t data_size, const BYTE* data);

}  // namespace pelwark::windows_apo
