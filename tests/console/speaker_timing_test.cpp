// When the speaker's tones sound: a tone that reaches it after its moment (the game was busy)
// sounds at once for its whole length and the tones after it keep their distances to it; after a
// silence the next tone sounds at once, however far the console's clock has run meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/speaker_stream.h"

namespace q2 {
namespace {

constexpr int kRate = 8000;

// Rising zero crossings per second within [from, to).
double pitchOf(const std::vector<float>& s, double from, double to) {
  int rising = 0;
  for (auto i = static_cast<size_t>(from * kRate) + 1; i < static_cast<size_t>(to * kRate); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) ++rising;
  }
  return rising / (to - from);
}

TEST(SpeakerTiming, ALateToneIsShiftedWholeAndTheRhythmKept) {
  SpeakerStream stream(kRate, 0.2f);
  std::vector<float> out(static_cast<size_t>(kRate * 1.2));
  stream.add({0.0, 1.0, 200, Tone::kMusic}, 0.0);
  stream.render(out.data(), kRate / 2);  // 0.5 s played
  // Due at 0.2 s and 0.4 s, given at 0.5 s.
  stream.add({0.2, 0.2, 1000, Tone::kEffect}, 0.5);
  stream.add({0.4, 0.1, 500, Tone::kEffect}, 0.5);
  stream.render(out.data() + kRate / 2, static_cast<int>(out.size()) - kRate / 2);
  EXPECT_NEAR(pitchOf(out, 0.51, 0.69), 1000, 30) << "the late tone sounds now, all of it";
  EXPECT_NEAR(pitchOf(out, 0.71, 0.79), 500, 30) << "the next one follows it as written";
  double after = 0;
  for (auto i = static_cast<size_t>(0.81 * kRate); i < out.size(); ++i) {
    after = std::max(after, static_cast<double>(std::fabs(out[i])));
  }
  EXPECT_EQ(after, 0.0) << "then silence";
}

double loudest(const std::vector<float>& s, double from, double to) {
  double m = 0;
  for (auto i = static_cast<size_t>(from * kRate); i < static_cast<size_t>(to * kRate); ++i) {
    m = std::max(m, static_cast<double>(std::fabs(s[i])));
  }
  return m;
}

TEST(SpeakerTiming, AfterASilenceTheNextToneSoundsAtOnce) {
  SpeakerStream stream(kRate, 0.2f);
  std::vector<float> out(static_cast<size_t>(kRate * 2));
  stream.add({0.0, 0.2, 300, Tone::kMusic}, 0.0);
  stream.render(out.data(), kRate);
  EXPECT_TRUE(stream.silent());
  // The console's clock ran on to 40 s (the window was away) while the stream played 1 s.
  stream.add({40.0, 0.2, 700, Tone::kMusic}, 40.0);
  stream.add({40.3, 0.2, 300, Tone::kMusic}, 40.0);
  stream.render(out.data() + kRate, kRate);
  EXPECT_NEAR(pitchOf(out, 1.01, 1.19), 700, 30);
  EXPECT_NEAR(pitchOf(out, 1.31, 1.49), 300, 30);
  EXPECT_EQ(loudest(out, 1.21, 1.29), 0.0);
}

TEST(SpeakerTiming, ALevelScalesTheSoundAndTonesOutOfHearingAreRests) {
  std::vector<double> peaks;
  for (const float level : {1.0f, 0.25f, 0.0f}) {
    SpeakerStream stream(kRate, 0.2f);
    stream.setLevel(level);
    std::vector<float> out(kRate / 2);
    stream.add({0.0, 0.2, 400, Tone::kMusic}, 0.0);
    stream.add({0.2, 0.1, 10, Tone::kMusic}, 0.0);            // below hearing: a rest
    stream.add({0.3, 0.1, kRate * 0.75, Tone::kMusic}, 0.0);  // above what the rate can carry
    stream.render(out.data(), static_cast<int>(out.size()));
    peaks.push_back(loudest(out, 0.0, 0.2));
    EXPECT_EQ(loudest(out, 0.21, 0.5), 0.0) << "level " << level;
  }
  EXPECT_GT(peaks[0], 0.1);
  EXPECT_NEAR(peaks[1], peaks[0] * 0.25, peaks[0] * 0.01);
  EXPECT_EQ(peaks[2], 0.0);
}

// The first samples of a tone rise over about a millisecond instead of jumping to full level.
TEST(SpeakerTiming, AToneFadesIn) {
  constexpr int kFine = 44100;
  SpeakerStream stream(kFine, 0.2f);
  std::vector<float> out(kFine / 100);
  stream.add({0.0, 0.1, 440, Tone::kMusic}, 0.0);
  stream.render(out.data(), static_cast<int>(out.size()));
  double first = 0;
  for (size_t i = 0; i < 9; ++i) first = std::max(first, static_cast<double>(std::fabs(out[i])));
  double later = 0;
  for (size_t i = 88; i < out.size(); ++i) {
    later = std::max(later, static_cast<double>(std::fabs(out[i])));
  }
  EXPECT_LT(first, 0.2 * 0.3) << "the first fifth of a millisecond";
  EXPECT_GT(later, 0.2 * 0.8) << "after two milliseconds";
}

TEST(SpeakerTiming, ItIsSilentOnlyOnceTheLastToneHasFadedOut) {
  SpeakerStream stream(kRate, 0.2f);
  std::vector<float> out(kRate);
  stream.add({0.0, 0.1, 400, Tone::kMusic}, 0.0);
  EXPECT_FALSE(stream.silent());
  stream.render(out.data(), kRate / 10 + 2);  // the tone's end, its fade not done
  EXPECT_FALSE(stream.silent());
  stream.render(out.data(), kRate / 10);
  EXPECT_TRUE(stream.silent());
}

}  // namespace
}  // namespace q2
