/*
 * The first tests feed music strings to parseMusic and check the notes it appends and the
 * MusicState it updates, which carries tempo, octave, length and articulation from one string to
 * the next. The PlayMusic tests then go through the console, where the same notes become tones on
 * the frontend with start times in simulated seconds. Foreground music moves the clock to the end
 * of the tune, while background music queues behind what is already playing.
 */
#include "console/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;

// The state is a copy, so nothing a string sets leaks into the next call. Tests of carried-over
// state call parseMusic directly.
std::vector<MusicNote> parse(const std::string& s, MusicState state = {}) {
  std::vector<MusicNote> notes;
  parseMusic(s, state, notes);
  return notes;
}

struct DurationCase {
  const char* music;
  double sounding;
  double duration;
};

TEST(MusicDurations, TempoLengthDotsAndArticulation) {
  // A whole note lasts 240 / tempo seconds, so L4 at T120 gives 240 / 120 / 4 = 0.5. The sounding
  // part is 7/8 of that by default, all of it after ML and 3/4 after MS. Each dot multiplies the
  // length by 1.5, so two dots give 0.5 * 2.25 = 1.125. Rests keep their duration but sound for 0
  // seconds.
  const DurationCase cases[] = {
      {"C", 0.4375, 0.5},  // T120 L4 MN
      {"ML C", 0.5, 0.5},       {"MS C", 0.375, 0.5},
      {"T60 C", 0.875, 1.0},    {"L8 C", 0.21875, 0.25},
      {"C2", 0.875, 1.0},       {"C.", 0.65625, 0.75},
      {"C..", 0.984375, 1.125}, {"t255 l64 mL c", 240.0 / (255 * 64), 240.0 / (255 * 64)},
      {"T20 C", 0.4375, 0.5},  // tempo out of range is skipped
      {"L65 C", 0.4375, 0.5},   {"N46", 0.4375, 0.5},
      {"N0", 0, 0.5},           {"P8", 0, 0.25},
      {"P2.", 0, 1.5},
  };
  for (const DurationCase& c : cases) {
    const auto notes = parse(c.music);
    ASSERT_EQ(notes.size(), 1u) << c.music;
    EXPECT_NEAR(notes[0].sounding, c.sounding, 1e-9) << c.music;
    EXPECT_NEAR(notes[0].duration, c.duration, 1e-9) << c.music;
  }
}

struct PitchCase {
  const char* music;
  double hertz;
};

TEST(MusicPitches, EqualTemperamentFromA440) {
  const double semitone = std::pow(2.0, 1.0 / 12);
  // Notes are numbered in semitones with N46 at 440 Hz, so N1 lies 45 steps below and N84 lies 38
  // above. The octave shifts stop at 0 and 6: "O6 > A" stays at 440 * 8.
  const PitchCase cases[] = {
      {"O3 A", 440},
      {"N46", 440},
      {"O3 A#", 440 * semitone},
      {"O3 A+", 440 * semitone},
      {"O3 A-", 440 / semitone},
      {"O3 C", 440 / std::pow(semitone, 9)},
      {"O4 A", 880},
      {"O3 > A", 880},
      {"O3 < A", 220},
      {"O0 < < A", 55},  // clamped at octave 0
      {"O6 > A", 440 * 8},
      {"O9 A", 880},  // octave out of range is skipped; the default O4 stays
      {"N1", 440 / std::pow(semitone, 45)},
      {"N84", 440 * std::pow(semitone, 38)},
      {"o3 b", 440 * semitone * semitone},
  };
  for (const PitchCase& c : cases) {
    const auto notes = parse(c.music);
    ASSERT_EQ(notes.size(), 1u) << c.music;
    EXPECT_NEAR(notes[0].hertz, c.hertz, 1e-6 * c.hertz) << c.music;
  }
}

TEST(MusicStrings, BlanksIgnoredAndStateCarriesOver) {
  MusicState state;
  std::vector<MusicNote> notes;
  // Blanks may even split a number, so "6 0" is tempo 60. Settings alone append no notes.
  parseMusic("t 6 0 o 2 l 8 m s mb", state, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(state.tempo, 60);
  EXPECT_EQ(state.octave, 2);
  EXPECT_EQ(state.length, 8);
  EXPECT_EQ(state.articulation, Articulation::Staccato);
  EXPECT_TRUE(state.background);
  parseMusic("A", state, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NEAR(notes[0].hertz, 220, 1e-9);
  // At T60 a whole note lasts 4 seconds, an eighth 0.5, and staccato sounds for 3/4 of that.
  EXPECT_NEAR(notes[0].duration, 0.5, 1e-9);
  EXPECT_NEAR(notes[0].sounding, 0.375, 1e-9);
}

TEST(MusicStrings, MalformedInputIsSkipped) {
  // Only C and D survive. Commands without a number and N85 are skipped, and the oversized number
  // after C must not lose the note.
  const auto notes = parse("Z9 X; T O L N85 MQ C 99999999999999 # ! D");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NEAR(notes[0].hertz, noteFrequency(49), 1e-9);  // C of octave 4
  EXPECT_NEAR(notes[1].hertz, noteFrequency(51), 1e-9);

  // The fixed seed repeats the same strings on each run, and a failing one is printed. The
  // alphabet includes a byte above 127, which is negative where char is signed.
  std::mt19937 gen(7);
  const std::string alphabet = "ABCDEFGLMNOPT<>#+-.0123456789 ,;xX\x80";
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    const int len = int(gen() % 24);
    for (int k = 0; k < len; ++k) s.push_back(alphabet[gen() % alphabet.size()]);
    MusicState state;
    std::vector<MusicNote> out;
    parseMusic(s, state, out);
    for (const MusicNote& n : out) {
      ASSERT_TRUE(std::isfinite(n.duration) && n.duration > 0) << s;
      ASSERT_TRUE(n.sounding >= 0 && n.sounding <= n.duration) << s;
      ASSERT_TRUE(n.hertz >= 0 && std::isfinite(n.hertz)) << s;
    }
    // These limits hold for the state after any of the strings, so a later string can divide by
    // tempo and length.
    ASSERT_TRUE(state.tempo >= 32 && state.tempo <= 255) << s;
    ASSERT_TRUE(state.octave >= 0 && state.octave <= 6) << s;
    ASSERT_TRUE(state.length >= 1 && state.length <= 64) << s;
  }
}

TEST(PlayMusic, ForegroundWaitsForTheTuneAndQueuesOnMusicChannel) {
  ConsoleHarness h;
  h.con.playMusic("T120 L4 C D");
  // The wait covers the silent tail of the last note too: two notes of 0.5 seconds, although D
  // stops sounding at 0.9375.
  EXPECT_NEAR(h.con.now(), 1.0, 0.002);
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].channel, 1);
  EXPECT_NEAR(tones[0].start, 0.0, 1e-9);
  EXPECT_NEAR(tones[0].duration, 0.4375, 1e-9);
  EXPECT_NEAR(tones[1].start, 0.5, 1e-9);
}

TEST(PlayMusic, BackgroundReturnsAtOnceAppendsAndStaysBounded) {
  ConsoleHarness h;
  h.con.playMusic("MB L4 C");
  EXPECT_LT(h.con.now(), 0.01);
  h.runUntil(0.1);
  h.con.playMusic("D");  // MB carried over; starts 0.4 s ahead
  h.con.playMusic("E");  // would start 0.9 s ahead: dropped
  EXPECT_LT(h.con.now(), 0.11);
  // This is a reference to the frontend's own list, so the checks further down see tones added
  // later.
  const auto& tones = h.frontend.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[1].start, 0.5, 1e-9);
  EXPECT_NEAR(tones[1].hertz, noteFrequency(51), 1e-9);

  h.con.playMusic("MF G");  // foreground after the queued background music
  // The queued D ends at 1.0, so G starts there and the call returns half a second later.
  EXPECT_NEAR(h.con.now(), 1.5, 0.002);
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_NEAR(tones[2].start, 1.0, 1e-9);
}

TEST(PlayMusic, MuteSendsNoTonesButStillWaits) {
  ConsoleOptions options;
  options.mute = true;
  ConsoleHarness h({}, options);
  h.con.playMusic("L2 A");
  // A half note at the default tempo lasts one second. Muting must not change the program's
  // timing.
  EXPECT_NEAR(h.con.now(), 1.0, 0.002);
  EXPECT_TRUE(h.frontend.tones().empty());
}

}  // namespace
}  // namespace q2
