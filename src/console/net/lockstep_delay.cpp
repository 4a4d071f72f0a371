#include "console/net/lockstep_delay.h"

#include <algorithm>
#include <cmath>

namespace q2 {

void InputDelay::setLeast(int ms) {
  least_ = ms;
  ms_ = std::max(ms_, least_);
}

bool InputDelay::measured(double rtt) {
  if (srttMs_ < 0) {
    srttMs_ = rtt;
    rttVarMs_ = rtt / 4;
  } else {
    rttVarMs_ = 0.75 * rttVarMs_ + 0.25 * std::abs(srttMs_ - rtt);
    srttMs_ = 0.875 * srttMs_ + 0.125 * rtt;
  }
  // Half the round trip for the keys to cross, the time to the promise that follows them, and
  // the round trip's own wavering.
  const int delay =
      std::clamp(static_cast<int>(std::ceil(srttMs_ / 2 + rttVarMs_)) + kPromiseMs + 1,
                 std::max(kPromiseMs + 1, least_), kMaxDelayMs);
  if (delay == ms_) return false;
  ms_ = delay;
  return true;
}

}  // namespace q2
