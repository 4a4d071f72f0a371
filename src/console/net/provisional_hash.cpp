/*
 * Folds the console's clock, the screen mode and the visible text or pixels into one 64-bit FNV-1a
 * hash; both sides must feed the same values in the same order.
 */
#include "console/net/provisional_hash.h"

#include <cmath>

#include "console/console.h"

namespace q2 {

namespace {

// Takes `v` lowest byte first by shifting, so the machine's byte order does not matter.
uint64_t fnv(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xff;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

uint64_t provisionalStateHash(Console& console) {
  const Screen& s = console.screen();
  uint64_t h = 14695981039346656037ull;
  h = fnv(h, static_cast<uint64_t>(std::llround(console.now() * 1e6)));
  h = fnv(h, static_cast<uint64_t>(s.mode()));
  if (s.mode() == 0) {
    for (int r = 1; r <= s.rows(); ++r) {
      for (int c = 1; c <= s.columns(); ++c) {
        // Character 0x41 with foreground 7 on background 1 packs to 0x10741.
        h = fnv(h, s.charAt(r, c) | (static_cast<uint64_t>(s.fgAt(r, c)) << 8) |
                       (static_cast<uint64_t>(s.bgAt(r, c)) << 16));
      }
    }
  } else {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) h = fnv(h, static_cast<uint64_t>(s.pixel(x, y) + 1));
    }
  }
  return h;
}


}  // namespace q2
