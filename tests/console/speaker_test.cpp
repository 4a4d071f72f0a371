#include "console/speaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "console/clock.h"
#include "console/music.h"
#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;

constexpr double kClick = 0.2 / kTicksPerSecond;

// The runs of sound a round asks for at one moment: every tone is given, in the order asked for,
// each starting as the one before ends.
TEST(Speaker, SoundsAskedForTogetherTakeTurnsAndAllSound) {
  const struct Case {
    const char* what;
    std::function<void(Console&)> ask;
    std::vector<double> hertz;  // of the tones, in order
  } cases[] = {
      {"leaving the maze: the step's two clicks, then the finish tune",
       [](Console& c) {
         c.sound(2600, 0.2);
         c.sound(2600, 0.2);
         c.playMusic("MBT140L64n40n35n30");
       },
       {2600, 2600, noteFrequency(40), noteFrequency(35), noteFrequency(30)}},
      {"round start: the start tone, the first monster step, both players stepping",
       [](Console& c) {
         c.sound(500, 3);
         c.sound(100, 0.2);
         c.sound(100, 0.2);
         for (int i = 0; i < 4; ++i) c.sound(2600, 0.2);
       },
       {500, 100, 100, 2600, 2600, 2600, 2600}},
      {"a catch after a monster's step: its clicks, the tune, the caught marker's two clicks",
       [](Console& c) {
         c.sound(100, 0.2);
         c.sound(100, 0.2);
         c.playMusic("MBT255o0l10n10l7n7l10n4");
         c.sound(2600, 0.2);
         c.sound(2600, 0.2);
       },
       {100, 100, noteFrequency(10), noteFrequency(7), noteFrequency(4), 2600, 2600}},
      {"a tune asked for while an earlier one sounds follows it",
       [](Console& c) {
         c.playMusic("MBT255o0l10n10l7n7l10n4");
         c.playMusic("MBT255o0l10n10l7n7l10n4");
       },
       {noteFrequency(10), noteFrequency(7), noteFrequency(4), noteFrequency(10), noteFrequency(7),
        noteFrequency(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleHarness h;
    c.ask(h.con);
    const auto& tones = h.frontend.tones();
    ASSERT_EQ(tones.size(), c.hertz.size());
    double end = 0;
    double gap = 0;
    for (size_t i = 0; i < tones.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(tones[i].hertz, c.hertz[i], 1e-9);
      EXPECT_NEAR(tones[i].start, end + gap, 1e-9);
      end = tones[i].start + tones[i].duration;
      // A note sounds 7/8 of its length and is silent for the rest; an effect leaves no gap.
      gap = tones[i].channel == Tone::kMusic ? tones[i].duration / 7 : 0;
    }
    EXPECT_LT(h.con.now(), 0.01) << "background sound never holds the program";
  }
}

TEST(Speaker, AFloodOfClicksIsCutAtTheLatenessBound) {
  ConsoleHarness h;
  for (int i = 0; i < 60; ++i) h.con.sound(100, 0.2);  // thirty monsters stepping at one moment
  const auto& tones = h.frontend.tones();
  const auto kept = static_cast<size_t>(Speaker::kLateness / kClick) + 1;
  ASSERT_EQ(tones.size(), kept);
  for (size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].channel, Tone::kEffect);
    EXPECT_NEAR(tones[i].start, static_cast<double>(i) * kClick, 1e-9);
    EXPECT_NEAR(tones[i].duration, kClick, 1e-9);
  }
  EXPECT_LT(h.con.now(), 0.001);  // never blocks

  // As the queue drains, clicks are taken again, still never later than the bound.
  h.runUntil(0.2);
  h.con.sound(2600, 0.2);
  ASSERT_EQ(tones.size(), kept + 1);
  EXPECT_NEAR(tones.back().start, static_cast<double>(kept) * kClick, 1e-9);
  EXPECT_LE(tones.back().start - h.con.now(), Speaker::kLateness);
}

// An effect waits for a tune ahead of it, as for any other sound, and is dropped only when that
// would make it start too late.
TEST(Speaker, EffectsWaitForTunesWithinTheBound) {
  ConsoleHarness h;
  h.con.playMusic("MB T120 L4 C");  // 0.5 s
  h.con.sound(800, 1);
  EXPECT_EQ(h.frontend.tones().size(), 1u) << "would start 0.5 s late";
  h.runUntil(0.2);
  h.con.sound(800, 1);
  ASSERT_EQ(h.frontend.tones().size(), 2u);
  EXPECT_NEAR(h.frontend.tones()[1].start, 0.5, 1e-9);
}

TEST(Speaker, ForegroundTuneWaitsForQueuedEffects) {
  ConsoleHarness h;
  h.con.sound(500, 3);
  h.con.playMusic("MF T120 L8 C");
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[1].start, 3 / kTicksPerSecond, 1e-9);
  EXPECT_NEAR(h.con.now(), 3 / kTicksPerSecond + 0.25, 0.002);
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
