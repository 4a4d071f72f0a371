#include "console/speaker.h"

#include <gtest/gtest.h>

#include "console/clock.h"
#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;

TEST(Speaker, EffectsQueueBackToBackAndDropWhenTooFarAhead) {
  ConsoleHarness h;
  for (int i = 0; i < 20; ++i) h.con.sound(2600, 0.2);  // twenty clicks at one moment
  const auto& tones = h.frontend.tones();
  ASSERT_FALSE(tones.empty());
  const double click = 0.2 / kTicksPerSecond;
  double expectedStart = 0;
  for (const Tone& t : tones) {
    EXPECT_EQ(t.channel, 0);
    EXPECT_NEAR(t.start, expectedStart, 1e-9);
    EXPECT_NEAR(t.duration, click, 1e-9);
    EXPECT_LE(t.start, Speaker::kEffectsAhead + 1e-9);
    expectedStart += click;
  }
  EXPECT_GT(tones.back().start + 2 * click, Speaker::kEffectsAhead);
  EXPECT_LT(h.con.now(), 0.001);  // never blocks
}

TEST(Speaker, QueueDrainsWithTime) {
  ConsoleHarness h;
  h.con.sound(1100, 18.2065);  // one second
  h.con.sound(800, 1);
  EXPECT_EQ(h.frontend.tones().size(), 1u);
  h.runUntil(0.95);
  h.con.sound(800, 1);
  ASSERT_EQ(h.frontend.tones().size(), 2u);
  EXPECT_NEAR(h.frontend.tones()[1].start, 1.0, 1e-5);
}

TEST(Speaker, InaudibleFrequenciesAreSilentAndTakeNoTime) {
  ConsoleHarness h;
  h.con.sound(36, 18);
  h.con.sound(32768, 18);
  h.con.sound(800, 0);
  h.con.sound(37, 1);
  h.con.sound(32767, 1);
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].hertz, 37);
  EXPECT_NEAR(tones[0].start, 0, 1e-9);
  EXPECT_NEAR(tones[0].duration, 1 / kTicksPerSecond, 1e-9);
  EXPECT_EQ(tones[1].hertz, 32767);
}

TEST(Speaker, MuteSendsNothing) {
  ConsoleOptions options;
  options.mute = true;
  ConsoleHarness h({}, options);
  h.con.sound(800, 2);
  EXPECT_TRUE(h.frontend.tones().empty());
}

}  // namespace
}  // namespace q2
