// The colours the emulated adapters show, as 0xFFRRGGBB.
#pragma once

#include <cstdint>

namespace q2 {

// The 16 PC colours in their usual order (0 black ... 6 brown, 7 light grey ... 15 white).
// Numbers outside 0-15 are clamped.
uint32_t pcColor(int index);

// Mode 1: colour number 0 shows as `background` (one of the 16), 1-3 come from the selected
// palette: palette 1 cyan, magenta, white; palette 0 green, red, yellow.
uint32_t cgaColor(int number, int background, int palette);

}  // namespace q2
