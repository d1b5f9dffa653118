#pragma once
// The hidden expert mode: off at start, switched on for the rest of the run by the main window.
// Tool windows created while it is on show their expert controls.
#include <cstdint>

namespace rq {

inline bool ExpertMode = false;

// The code that switches the expert mode on: Alt (0x12) followed by the keys K, R and W.
inline constexpr uint32_t kExpertCode = 0x124B5257;
// The last four key-down codes, the newest in the low byte; the oldest falls out.
inline uint32_t ExpertKeys = 0;

// Shifts the virtual-key code of a key press into ExpertKeys (0 for a key without one, so that
// any other key breaks the sequence). Answers whether the last four keys now form the code.
inline bool Expert_Key_Down(uint8_t vk) {
  ExpertKeys = (ExpertKeys << 8) | vk;
  return ExpertKeys == kExpertCode;
}

// Back to the start of a run (for tests).
inline void Reset_Expert_Mode() {
  ExpertMode = false;
  ExpertKeys = 0;
}

}  // namespace rq
