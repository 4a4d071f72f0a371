#include "console/speaker.h"

namespace q2 {

std::optional<Tone> Speaker::effect(double now, double hertz, double seconds) {
  if (!(hertz >= 37 && hertz <= 32767) || !(seconds > 0)) return std::nullopt;
  const double start = now > effectsEnd_ ? now : effectsEnd_;
  if (start > now + kEffectsAhead) return std::nullopt;
  effectsEnd_ = start + seconds;
  return Tone{start, seconds, hertz, 0};
}

}  // namespace q2
