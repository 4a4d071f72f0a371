#include "console/speaker_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace q2 {
namespace {

constexpr int kRate = 44100;
constexpr float kVolume = 0.2f;

std::vector<float> renderSeconds(SpeakerStream& stream, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  for (size_t at = 0; at < out.size(); at += 512) {
    stream.render(out.data() + at, static_cast<int>(std::min<size_t>(512, out.size() - at)));
  }
  return out;
}

// Cycles per second between two times, from the rising zero crossings.
double pitch(const std::vector<float>& s, double from, double to) {
  int rising = 0;
  for (size_t i = static_cast<size_t>(from * kRate) + 1; i < static_cast<size_t>(to * kRate); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) ++rising;
  }
  return rising / (to - from);
}

double loudest(const std::vector<float>& s, double from, double to) {
  double m = 0;
  for (size_t i = static_cast<size_t>(from * kRate); i < static_cast<size_t>(to * kRate); ++i) {
    m = std::max(m, static_cast<double>(std::fabs(s[i])));
  }
  return m;
}

TEST(SpeakerStream, NotesSoundAtTheirPitchAndFallSilentAfter) {
  const struct { double hertz; } cases[] = {{100}, {440}, {800}, {2600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    SpeakerStream stream(kRate, kVolume);
    stream.add({0.0, 0.5, c.hertz, 0}, 0.0);
    const auto s = renderSeconds(stream, 0.8);
    EXPECT_NEAR(pitch(s, 0.05, 0.45), c.hertz, c.hertz * 0.02 + 3);
    EXPECT_LE(loudest(s, 0, 0.5), kVolume * 1.2);
    EXPECT_EQ(loudest(s, 0.51, 0.8), 0.0);
  }
}

// A tone fades in and out over about a millisecond, and two notes in a row keep their phase,
// so neither a start nor a change of note clicks.
TEST(SpeakerStream, StartsAndChangesWithoutAClick) {
  SpeakerStream stream(kRate, kVolume);
  stream.add({0.0, 0.1, 440, 1}, 0.0);
  stream.add({0.1, 0.1, 660, 1}, 0.0);
  const auto s = renderSeconds(stream, 0.3);
  EXPECT_LT(std::fabs(s[0]), kVolume * 0.1) << "the first sample is ramped";
  EXPECT_GT(loudest(s, 0.002, 0.01), kVolume * 0.8);
  EXPECT_GT(loudest(s, 0.095, 0.105), kVolume * 0.8) << "no gap between the notes";
  EXPECT_NEAR(pitch(s, 0.12, 0.2), 660, 20);
  EXPECT_LT(std::fabs(s[static_cast<size_t>(0.2 * kRate) + 60]), kVolume * 0.1)
      << "the end is ramped";
}

// One voice: tones sound in turn, and a tone that starts takes over from the one before for good.
TEST(SpeakerStream, OneToneAtATime) {
  SpeakerStream stream(kRate, kVolume);
  stream.add({0.0, 0.1, 300, Tone::kMusic}, 0.0);
  stream.add({0.1, 0.1, 1200, Tone::kEffect}, 0.0);
  stream.add({0.2, 0.4, 300, Tone::kMusic}, 0.0);
  stream.add({0.3, 0.1, 1200, Tone::kEffect}, 0.0);  // over the last note
  const auto s = renderSeconds(stream, 0.6);
  EXPECT_NEAR(pitch(s, 0.01, 0.09), 300, 20);
  EXPECT_NEAR(pitch(s, 0.11, 0.19), 1200, 30);
  EXPECT_NEAR(pitch(s, 0.21, 0.29), 300, 20);
  EXPECT_NEAR(pitch(s, 0.31, 0.39), 1200, 30);
  EXPECT_EQ(loudest(s, 0.41, 0.6), 0.0) << "the note it took over from does not come back";
}

// Tones taken back before they sound are never heard, and the ones given again in their place
// sound at their times.
TEST(SpeakerStream, WithdrawnTonesAreNotHeard) {
  SpeakerStream stream(kRate, kVolume);
  for (int i = 0; i < 20; ++i) stream.add({0.05 * i, 0.05, 100, Tone::kEffect}, 0.0);
  const auto first = renderSeconds(stream, 0.1);
  EXPECT_NEAR(pitch(first, 0.0, 0.1), 100, 15);
  stream.withdraw(0.1);
  stream.add({0.1, 0.05, 2600, Tone::kEffect}, 0.1);
  const auto rest = renderSeconds(stream, 0.5);
  EXPECT_NEAR(pitch(rest, 0.005, 0.045), 2600, 60);
  EXPECT_EQ(loudest(rest, 0.06, 0.5), 0.0) << "the clicks taken back stay silent";
}

// A note sounding when the tones from `from` are taken back ends there: nothing of it sounds
// after, though nothing comes in its place at once.
TEST(SpeakerStream, WithdrawEndsTheToneSoundingThen) {
  SpeakerStream stream(kRate, kVolume);
  stream.add({0.0, 0.4, 300, Tone::kMusic}, 0.0);
  const auto first = renderSeconds(stream, 0.1);
  EXPECT_NEAR(pitch(first, 0.0, 0.1), 300, 20);
  stream.withdraw(0.2);
  stream.add({0.3, 0.05, 2600, Tone::kEffect}, 0.1);
  const auto rest = renderSeconds(stream, 0.3);
  EXPECT_NEAR(pitch(rest, 0.01, 0.09), 300, 20);
  EXPECT_EQ(loudest(rest, 0.11, 0.19), 0.0) << "the note ended where it was taken back";
  EXPECT_NEAR(pitch(rest, 0.205, 0.245), 2600, 60);
}

}  // namespace
}  // namespace q2
