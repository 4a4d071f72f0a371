// The state both sides of an online game compare every second, until the console core has a
// hash of its whole state: the screen and the console's clock.
#pragma once

#include <cstdint>

namespace q2 {

class Console;

uint64_t provisionalStateHash(Console& console);

}  // namespace q2
