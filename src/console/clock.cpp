/*
 * Converts between seconds and ticks by the ratio of kTicksPerDay to 86400, and reads the local
 * time of day.
 */
#include "console/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace q2 {

int64_t clockTicks(double seconds) {
  const auto ticks = static_cast<int64_t>(std::floor(seconds * kTicksPerDay / 86400.0));
  // In C++ the remainder keeps the dividend's sign: -1 second floors to tick -19, which wraps to
  // 1573021.
  const int64_t wrapped = ticks % kTicksPerDay;
  return wrapped < 0 ? wrapped + kTicksPerDay : wrapped;
}

float ticksToTimeOfDay(int64_t ticks) {
  return static_cast<float>(static_cast<double>(ticks) * 86400.0 / kTicksPerDay);
}

double nextTickBoundary(double seconds) {
  const double ticks = std::floor(seconds * kTicksPerDay / 86400.0);
  double next = (ticks + 1) * 86400.0 / kTicksPerDay;
  // Rounding can land the boundary on `seconds` itself; taking the one after keeps the result
  // strictly later.
  if (next <= seconds) next = (ticks + 2) * 86400.0 / kTicksPerDay;
  return next;
}

double localSecondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(t)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

}  // namespace q2
