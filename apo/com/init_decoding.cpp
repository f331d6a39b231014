/*
 * Reads the fields the effect needs from the raw initialisation bytes the audio engine passes,
 * choosing the structure by the exact byte count alone. Every read copies through memcpy at a
 * field offset. A read happens only when the size shows that the field lies inside the data.
 */
#include "init_decoding.h"

#include <cstring>

namespace pelwark::windows_apo {
namespace {

// The four sizes must all differ, since they serve as case labels of a single switch.
constexpr uint32_t kBaseStructSize = sizeof(APOInitBaseStruct);
constexpr uint32_t kSystemEffectsSize = sizeof(APOInitSystemEffects);
constexpr uint32_t kSystemEffects2Size = sizeof(APOInitSystemEffects2);
constexpr uint32_t kSystemEffects3Size = sizeof(APOInitSystemEffects3);

// The data comes from the caller without alignment guarantees.
template <class T>
T ReadAt(const BYTE* data, size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

}  // namespace

uint32_t ProcessingModeIndex(const GUID& mode) {
  struct ModeEntry {
    const GUID* mode;
    uint32_t index;
  };
  static const ModeEntry kModes[] = {
      {&AUDIO_SIGNALPROCESSINGMODE_DEFAULT, 2},
      {&AUDIO_SIGNALPROCESSINGMODE_RAW, 3},
      {&AUDIO_SIGNALPROCESSINGMODE_COMMUNICATIONS, 4},
      {&AUDIO_SIGNALPROCESSINGMODE_SPEECH, 5},
      {&AUDIO_SIGNALPROCESSINGMODE_MEDIA, 6},
      {&AUDIO_SIGNALPROCESSINGMODE_MOVIE, 7},
      {&AUDIO_SIGNALPROCESSINGMODE_NOTIFICATION, 8},
  };
  if (IsEqualGUID(mode, GUID{})) return 1;
  for (const ModeEntry& entry : kModes) {
    if (IsEqualGUID(mode, *entry.mode)) return entry.index;
  }
  return 9;
}

uint32_t InitStructKind(uint32_t data_size) {
  switch (data_size) {
    case kBaseStructSize: return 1;
    case kSystemEffectsSize: return 2;
    case kSystemEffects2Size: return 3;
    case kSystemEffects3Size: return 4;
    default: return 0;
  }
}

uint32_t ModeIndexFromInit(uint32_t data_size, const BYTE* data) {
  if (data == nullptr) return 0;
  switch (data_size) {
    case kBaseStructSize:
    case kSystemEffectsSize:
      return 2;
    case kSystemEffects2Size:
      // Each structure keeps its mode field at its own offset, so the offset comes from the
      // structure the size selected.
      return ProcessingModeIndex(
          ReadAt<GUID>(data, offsetof(APOInitSystemEffects2, AudioProcessingMode)));
    case kSystemEffects3Size:
      return ProcessingModeIndex(
          ReadAt<GUID>(data, offsetof(APOInitSystemEffects3, AudioProcessingMode)));
    default:
      return 0;
  }
}

bool DiscoveryOnlyFromInit(uint32_t data_size, const BYTE* data) {
  // The flag is read only when the size exactly equals APOInitSystemEffects3's, which keeps the
  // read inside the data.
  return data != nullptr && data_size == kSystemEffects3Size &&
         ReadAt<uint32_t>(data, offsetof(APOInitSystemEffects3, InitializeForDiscoveryOnly)) != 0;
}

uint32_t DeclaredInitSize(uint32_t data_size, const BYTE* data) {
  // Fewer bytes than the base structure cannot hold cbSize, so 0 is returned instead of reading
  // past the data.
  if (data == nullptr || data_size < kBaseStructSize) return 0;
  return ReadAt<uint32_t>(data, offsetof(APOInitBaseStruct, cbSize));
}

}  // namespace pelwark::windows_apo
