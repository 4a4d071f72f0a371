/*
 * Turns deadlines into whole microseconds and squeezes state and deadline hashes down to the few
 * bits a recording keeps.
 */
#include "console/replay/replay_items.h"

#include <cmath>
#include <limits>

namespace q2 {

int64_t deadlineMicros(double deadline) {
  // The negated test also catches NaN.
  if (!(std::fabs(deadline) < 1e15)) return std::numeric_limits<int64_t>::max();
  // The product is rounded and can fall short, so the loop steps up to the deadline.
  auto micros = static_cast<int64_t>(std::ceil(deadline * 1e6));
  while (static_cast<double>(micros) / 1e6 < deadline) ++micros;
  return micros;
}

ShortHash shortHash(const StateHash& hash) {
  ShortHash out;
  out.combined = static_cast<uint32_t>(hash.combined());
  const uint64_t parts[] = {hash.screen, hash.console, hash.speaker, hash.files, hash.random};
  for (size_t i = 0; i < out.parts.size(); ++i) out.parts[i] = static_cast<uint8_t>(parts[i]);
  return out;
}

uint8_t deadlineHash(int64_t micros) {
  return static_cast<uint8_t>((static_cast<uint64_t>(micros) * 0x9E3779B97F4A7C15ULL) >> 56);
}

}  // namespace q2
