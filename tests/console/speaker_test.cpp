#include "console/speaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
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

// Nothing in the given tones sounds over anything else.
void expectOneVoice(const std::vector<Tone>& tones) {
  for (size_t i = 1; i < tones.size(); ++i) {
    EXPECT_GE(tones[i].start, tones[i - 1].start + tones[i - 1].duration - 1e-9) << "tone " << i;
  }
}

std::vector<const Tone*> at(const std::vector<Tone>& tones, double hertz) {
  std::vector<const Tone*> found;
  for (const Tone& t : tones) {
    if (t.hertz == hertz) found.push_back(&t);
  }
  return found;
}

TEST(Speaker, AFloodOfMonsterClicksIsCutAtTheLatenessBound) {
  ConsoleHarness h;
  for (int i = 0; i < 60; ++i) h.con.sound(100, 0.2, Cue::Monster);  // thirty monsters stepping
  const auto& tones = h.frontend.tones();
  const auto kept = static_cast<size_t>(Speaker::kLateness / kClick) + 1;
  ASSERT_EQ(tones.size(), kept);
  for (size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NEAR(tones[i].start, static_cast<double>(i) * kClick, 1e-9);
  }
  EXPECT_LT(h.con.now(), 0.001);  // never blocks
}

// The players' sounds behind a flood of monsters' clicks: the clicks that have not begun are
// taken back, and the sounds asked for start as soon as the sounding click ends, in their order.
TEST(Speaker, MonsterClicksGiveWayToEveryOtherSound) {
  const struct Case {
    const char* what;
    std::function<void(Console&)> ask;
    std::vector<double> hertz;  // of the tones after the sounding click, in order
  } cases[] = {
      {"a player's step",
       [](Console& c) {
         c.sound(2600, 0.2, Cue::Player);
         c.sound(2600, 0.2, Cue::Player);
       },
       {2600, 2600}},
      {"the countdown tick, then a catch: the caught marker's click before its tune",
       [](Console& c) {
         c.sound(800, 0.1, Cue::Tick);
         c.playMusic("MBT255o0l10n10l7n7l10n4", Cue::Catch);
         c.sound(2600, 0.2, Cue::Catch);
       },
       {800, 2600, noteFrequency(10), noteFrequency(7), noteFrequency(4)}},
      {"pause", [](Console& c) { c.sound(1100, 0.75, Cue::Pause); }, {1100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleHarness h;
    for (int i = 0; i < 40; ++i) h.con.sound(100, 0.2, Cue::Monster);
    h.runUntil(0.1);
    const double asked = h.con.now();
    c.ask(h.con);
    const auto& tones = h.frontend.tones();
    expectOneVoice(tones);
    // The monster click sounding when they were asked for plays to its end; no later one stays.
    size_t first = 0;
    while (first < tones.size() && tones[first].hertz == 100) ++first;
    ASSERT_GT(first, 0u);
    EXPECT_LE(tones[first - 1].start, asked);
    ASSERT_EQ(tones.size() - first, c.hertz.size());
    EXPECT_LE(tones[first].start - asked, kClick + 1e-9);
    for (size_t i = first; i < tones.size(); ++i) {
      EXPECT_NEAR(tones[i].hertz, c.hertz[i - first], 1e-9) << i;
    }
    // A later monster step is heard again after them.
    h.con.sound(100, 0.2, Cue::Monster);
    EXPECT_EQ(tones.back().hertz, 100);
  }
}

// The catch tune's notes: 94, 134 and 94 ms long, each sounding 7/8 of that.
const double kCatchNote[] = {240.0 / 255 / 10, 240.0 / 255 / 7, 240.0 / 255 / 10};
const double kCatchHertz[] = {noteFrequency(10), noteFrequency(7), noteFrequency(4)};

// The notes of the tune among `tones`, each the sum of its parts, in order.
std::vector<std::pair<double, double>> tuneNotes(const std::vector<Tone>& tones) {
  std::vector<std::pair<double, double>> notes;  // hertz, seconds sounding
  for (const Tone& t : tones) {
    if (t.channel != Tone::kMusic) continue;
    if (!notes.empty() && notes.back().first == t.hertz) {
      notes.back().second += t.duration;
    } else {
      notes.emplace_back(t.hertz, t.duration);
    }
  }
  return notes;
}

// A signal that would wait more than a tick for a round's tune goes ahead of the notes still to
// come, and the tune follows it, delayed, every note whole. A note sounding then is parted only
// when waiting for its end would be too long, and never into a part shorter than kNotePart.
TEST(Speaker, SignalsGoAheadOfTheRoundsTunes) {
  const double end1 = kCatchNote[0];
  const double end2 = end1 + kCatchNote[1];
  const double part = end1 + Speaker::kNotePart;
  using Times = std::vector<double>;
  const struct Case {
    const char* what;
    double at;  // when the signals are asked for
    int clicks;
    std::function<Times(double)> clickStarts;  // from the moment asked
    std::function<Times(double)> noteStarts;   // of the tune's tones (parts)
  } cases[] = {
      {"asked with the tune: before all of it", 0, 1, [](double) { return Times{0}; },
       [&](double) {
         return Times{kClick, kClick + end1, kClick + end2};
       }},
      {"before the end of the first note: after it", 0.05, 1, [&](double) { return Times{end1}; },
       [&](double) {
         return Times{0, end1 + kClick, end2 + kClick};
       }},
      {"early in the long middle note: parted once a part of it has sounded", end1 + 0.003, 2,
       [&](double) {
         return Times{part, part + kClick};
       },
       [&](double) {
         return Times{0, end1, part + 2 * kClick, end2 + 2 * kClick};
       }},
      {"late in the long note: at once, the rest of it after", end1 + 0.06, 1,
       [](double asked) { return Times{asked}; },
       [&](double asked) {
         return Times{0, end1, asked + kClick, end2 + kClick};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleHarness h;
    h.con.playMusic("MBT255o0l10n10l7n7l10n4", Cue::Catch);
    h.runUntil(c.at);
    const double asked = h.con.now();
    ASSERT_NEAR(asked, c.at, 0.0011);
    for (int i = 0; i < c.clicks; ++i) h.con.sound(2600, 0.2, i == 0 ? Cue::Player : Cue::Tick);
    const auto& tones = h.frontend.tones();
    expectOneVoice(tones);
    Times clicks;
    Times notes;
    for (const Tone& t : tones) (t.channel == Tone::kMusic ? notes : clicks).push_back(t.start);
    const Times wantClicks = c.clickStarts(asked);
    const Times wantNotes = c.noteStarts(asked);
    ASSERT_EQ(clicks.size(), wantClicks.size());
    for (size_t i = 0; i < clicks.size(); ++i) {
      EXPECT_NEAR(clicks[i], wantClicks[i], 1e-9) << i;
      EXPECT_LE(clicks[i] - asked, Speaker::kGiveWay) << i;
    }
    ASSERT_EQ(notes.size(), wantNotes.size());
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_NEAR(notes[i], wantNotes[i], 1e-9) << i;
    const auto whole = tuneNotes(tones);
    ASSERT_EQ(whole.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(whole[i].first, kCatchHertz[i], 1e-9);
      EXPECT_NEAR(whole[i].second, kCatchNote[i] * 7 / 8, 1e-9) << "note " << i << " whole";
    }
  }
}

// Signals queued behind a held tune keep their order with the one that made it wait, and tunes
// outside rounds keep their place: what sounds before a round is as it always was.
TEST(Speaker, HeldTunesKeepTheSignalsOrderAndOtherTunesWait) {
  ConsoleHarness h;
  h.con.playMusic("MBT255o0l10n10l7n7l10n4", Cue::Catch);
  h.runUntil(0.05);
  h.con.sound(800, 0.1, Cue::Tick);  // waits for the first note's end, within a tick
  h.con.sound(2600, 0.2, Cue::Player);
  h.con.sound(1100, 0.75, Cue::Pause);
  const auto& tones = h.frontend.tones();
  expectOneVoice(tones);
  std::vector<double> effects;
  for (const Tone& t : tones) {
    if (t.channel == Tone::kEffect) effects.push_back(t.hertz);
  }
  EXPECT_EQ(effects, (std::vector<double>{800, 2600, 1100}));
  ASSERT_EQ(tuneNotes(tones).size(), 3u);
  EXPECT_GE(at(tones, noteFrequency(7))[0]->start, at(tones, 1100)[0]->start);

  ConsoleHarness title;
  title.con.playMusic("MB T120 L4 C D");
  title.runUntil(0.1);
  title.con.sound(2600, 0.2, Cue::Player);
  EXPECT_NEAR(at(title.frontend.tones(), 2600)[0]->start, 1.0, 1e-9);
}

// A few monsters keep all their clicks: a player's click waits for them while that is no longer
// than a tick, as the clicks always did.
TEST(Speaker, AFewMonstersClicksAreWaitedFor) {
  ConsoleHarness h;
  for (int i = 0; i < 4; ++i) h.con.sound(100, 0.2, Cue::Monster);
  h.con.sound(2600, 0.2, Cue::Player);
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 5u);
  EXPECT_NEAR(tones[4].start, 4 * kClick, 1e-9);
}

// A player standing on a monster's cell is caught on every pass: the catch's tune and clicks are
// heard once while they still wait or sound, and again after. Catches at one moment (two
// monsters on the cell) each have their own.
TEST(Speaker, ACatchAskedForAgainWhileItsSoundIsQueuedIsHeardOnce) {
  constexpr const char* kTune = "MBT255o0l10n10l7n7l10n4";
  ConsoleHarness h;
  const auto catchOnce = [&] {
    h.con.playMusic(kTune, Cue::Catch);
    h.con.sound(2600, 0.2, Cue::Catch);
  };
  // Where each catch tune begins (its first note may sound in parts, signals between).
  const auto tunes = [&] {
    std::vector<double> starts;
    double previous = 0;
    for (const Tone& t : h.frontend.tones()) {
      if (t.channel != Tone::kMusic) continue;
      if (t.hertz == kCatchHertz[0] && previous != kCatchHertz[0]) starts.push_back(t.start);
      previous = t.hertz;
    }
    return starts;
  };
  catchOnce();
  catchOnce();  // the same moment: a second monster on the cell
  EXPECT_EQ(tunes().size(), 2u);
  EXPECT_EQ(at(h.frontend.tones(), 2600).size(), 2u);
  for (int pass = 0; pass < 300; ++pass) {  // caught again on every pass for 0.3 s
    h.runUntil(0.001 * (pass + 1));
    catchOnce();
  }
  EXPECT_EQ(tunes().size(), 2u) << "the first two still sound";
  h.runUntil(1.5);
  catchOnce();
  const auto starts = tunes();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NEAR(starts[2], 1.5 + kClick, 1e-9);
  expectOneVoice(h.frontend.tones());
}

// Two players holding their keys down a long corridor step faster than their clicks can sound:
// the clicks queue up to the backlog bound, never without end.
TEST(Speaker, TheRoundsSoundsPileUpOnlySoFar) {
  ConsoleHarness h;
  for (int i = 0; i < 1000; ++i) h.con.sound(2600, 0.2, Cue::Player);
  const auto& tones = h.frontend.tones();
  EXPECT_EQ(tones.size(), static_cast<size_t>(Speaker::kBacklog / kClick) + 1);
  EXPECT_LE(tones.back().start, Speaker::kBacklog);
}

// An effect waits for a tune ahead of it and is not dropped.
TEST(Speaker, EffectsWaitForTunes) {
  ConsoleHarness h;
  h.con.playMusic("MB T120 L4 C");  // 0.5 s
  h.con.sound(800, 1, Cue::Tick);
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[1].start, 0.5, 1e-9);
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
