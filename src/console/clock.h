// The PC's time-of-day counter: 1573040 ticks per day, about 18.2065 a second.
#pragma once

#include <cstdint>

namespace q2 {

constexpr int64_t kTicksPerDay = 1573040;
constexpr double kTicksPerSecond = kTicksPerDay / 86400.0;

// The tick count (0 .. kTicksPerDay - 1) at `seconds` after a midnight.
int64_t clockTicks(double seconds);
// Seconds since midnight at the start of that tick, as the BIOS clock reads it.
float ticksToTimeOfDay(int64_t ticks);
// The first moment after `seconds` at which the tick count changes.
double nextTickBoundary(double seconds);
// The desktop's local time of day now, in seconds since midnight: where a frontend's clock starts.
double localSecondsSinceMidnight();

}  // namespace q2
