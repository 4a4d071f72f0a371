// A tone that reaches the speaker after its moment (the game was busy) sounds at once for its whole
// length, and the tones after it keep their distances to it.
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

}  // namespace
}  // namespace q2
