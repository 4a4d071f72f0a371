/*
 * Checks the time of day, which moves in BIOS ticks, and the random numbers a console draws. Two
 * clock tests run a console and compare its time with tick counts worked out by hand; a third
 * checks the boundary arithmetic alone. The random tests compare sequences of draws between
 * consoles and seedings, so the number of draws made before a comparison matters.
 */
#include "console/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/random.h"
#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;

struct ClockCase {
  double clockAtStart;
  double runFor;
  int64_t ticks;
};

TEST(TimeOfDay, CountsBiosTicksAndWrapsAtMidnight) {
  const ClockCase cases[] = {
      {0, 0, 0},
      {0, 0.054, 0},  // the first tick ends after 1/18.2065 s
      {0, 0.055, 1},
      {0, 1.0, 18},
      {3600, 0, 65543},  // 1573040 / 24 = 65543.33
      {12 * 3600.0, 0, 786520},
      {86399.99, 0, 1573039},
      {86399.99, 0.05, 0},  // past midnight: starts again at 0
      {86399.99, 0.2, 3},
  };
  for (const ClockCase& c : cases) {
    HeadlessOptions options;
    options.clockAtStart = c.clockAtStart;
    ConsoleHarness h(options);
    h.runUntil(c.runFor);
    // Taken from the console's own clock, so the tick is worked out for the moment really reached.
    // In the last case 86399.99 + 0.2 is 0.19 s past midnight, and 0.19 * 18.2065 = 3.46 gives
    // tick 3.
    const double at = c.clockAtStart + h.con.now();
    EXPECT_EQ(clockTicks(at), c.ticks) << c.clockAtStart << " + " << c.runFor;
    EXPECT_EQ(h.con.timeOfDay(), ticksToTimeOfDay(c.ticks)) << c.clockAtStart << " + " << c.runFor;
  }
  EXPECT_FLOAT_EQ(ticksToTimeOfDay(18), float(18 * 86400.0 / 1573040));
}

TEST(TimeOfDay, ChangesOnlyAtTickBoundaries) {
  ConsoleHarness h;
  float last = h.con.timeOfDay();
  std::vector<float> seen{last};
  while (h.con.now() < 0.3) {
    h.con.idle();
    const float t = h.con.timeOfDay();
    if (t != last) seen.push_back(t);
    last = t;
  }
  for (size_t i = 1; i < seen.size(); ++i) {
    // Near 43200 a float moves in steps of 1/256 s, so a tick of 0.0549 s shows as 14/256 =
    // 0.0547, which the tolerance allows.
    EXPECT_NEAR(seen[i] - seen[i - 1], 1 / kTicksPerSecond, 1e-3);
  }
  EXPECT_EQ(seen.back(), ticksToTimeOfDay(786525));  // 0.3 s after noon
}

TEST(TimeOfDay, NextBoundaryIsStrictlyAhead) {
  // 0.0 lies on a boundary itself and must still move on. 86399.99 is in the day's last tick,
  // 1573039, so the tick after it is 0, hence the modulo.
  for (const double s : {0.0, 0.05, 1.0, 86399.99}) {
    const double next = nextTickBoundary(s);
    EXPECT_GT(next, s);
    EXPECT_EQ(clockTicks(next), (clockTicks(s) + 1) % kTicksPerDay) << s;
  }
}

// Each call moves the console's generator on by n draws, so a second call continues where the
// first stopped.
std::vector<float> draws(Console& con, int n) {
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(con.random());
  return out;
}

TEST(Random, RandomizeIsDeterministicAndInRange) {
  ConsoleHarness a;
  ConsoleHarness b;
  EXPECT_EQ(draws(a.con, 50), draws(b.con, 50));  // the same default seed
  a.con.randomize(12345.5);
  b.con.randomize(12345.5);
  const auto first = draws(a.con, 1000);
  EXPECT_EQ(first, draws(b.con, 1000));
  for (const float f : first) {
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
  }
  a.con.randomize(12345.5);
  EXPECT_EQ(draws(a.con, 1000), first);
  a.con.randomize(12346);
  // Twenty draws are enough to tell two seeds apart; just the start of `first` is compared.
  EXPECT_NE(draws(a.con, 20), std::vector<float>(first.begin(), first.begin() + 20));
}

TEST(Random, FixedSeedReplacesEveryRandomize) {
  ConsoleOptions fixed;
  fixed.fixedSeed = 42;
  ConsoleHarness a({}, fixed);
  ConsoleHarness b;
  // 999 must have no effect: the fixed 42 gives the same draws as randomize(42) on a console
  // without a fixed seed.
  a.con.randomize(999);
  b.con.randomize(42);
  EXPECT_EQ(draws(a.con, 20), draws(b.con, 20));
}

TEST(Random, UsesAllOfTheUnitInterval) {
  RandomSource rng;
  // With a set seed the outcome is the same in each run. Were the draws random, 10000 of them
  // would miss the lowest thousandth with a chance of 0.999^10000, about 1 in 22000.
  rng.seed(3);
  float lo = 1;
  float hi = 0;
  for (int i = 0; i < 10000; ++i) {
    const float f = rng.uniform();
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
}

}  // namespace
}  // namespace q2
