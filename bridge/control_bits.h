// Bit views of the f32 values that travel inside the control block's words.
#ifndef PELWARK_BRIDGE_CONTROL_BITS_H
#define PELWARK_BRIDGE_CONTROL_BITS_H

#include <cstdint>
#include <cstring>

namespace pelwark::control_bits {

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

inline float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace pelwark::control_bits

#endif  // PELWARK_BRIDGE_CONTROL_BITS_H
