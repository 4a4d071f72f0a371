// The speaker through whole rounds, as the WAV renders it: every note of the finish tune and the
// first monster step's clicks are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/headless/headless_frontend.h"
#include "console/music.h"
#include "shell/shell.h"
#include "support/auto_player.h"

namespace q2::test {
namespace {

constexpr int kRate = 44100;

struct Played {
  explicit Played(Plan plan) : player(std::move(plan)), con(player), game(con) {
    player.setGame(&game);
    game.scoreFile = freshTempDir("speaker") + "/SCORE.DAT";
  }
  void run() {
    player.onWait = [this](AutoPlayer& p, Phase phase) {
      // A person reads the title while its tune plays; rushing through the dialog would start
      // the round with the tune still sounding.
      if (phase == Phase::Title && p.seconds() < titleTuneEnd()) return true;
      if (phase == Phase::Round && roundStart < 0) roundStart = p.seconds();
      if (phase == Phase::Round) roundEnd = p.seconds();
      for (int i = 1; i <= game.numPlayers; ++i) {
        if (game.player[i].finished == kTrue && finishedAt[i] < 0) finishedAt[i] = p.seconds();
      }
      return false;
    };
    EXPECT_EQ(runProgram(game), 0);
    wav = renderTones(player.tones(), player.seconds(), kRate);
  }

  double titleTuneEnd() const {
    double end = 0;
    for (const Tone& tone : player.tones()) end = std::max(end, tone.start + tone.duration);
    return end;
  }

  AutoPlayer player;
  Console con;
  Game game;
  double roundStart = -1;
  double roundEnd = -1;
  double finishedAt[3] = {-1, -1, -1};
  std::vector<int16_t> wav;
};

// Seconds within [from, to) during which the WAV sounds at `hertz`, from the periods between its
// rising edges: within 4 %, or a sample where the period is a fraction of samples.
double heard(const std::vector<int16_t>& s, double from, double to, double hertz) {
  const double period = kRate / hertz;
  const double tolerance = std::max(1.0, 0.04 * period);
  const auto first = static_cast<size_t>(std::max(0.0, from) * kRate);
  const size_t last = std::min(s.size(), static_cast<size_t>(to * kRate));
  size_t previousRise = 0;
  bool rose = false;
  size_t matching = 0;
  for (size_t i = first + 1; i < last; ++i) {
    if (!(s[i - 1] <= 0 && s[i] > 0)) continue;
    if (rose) {
      if (std::fabs(static_cast<double>(i - previousRise) - period) <= tolerance) {
        matching += i - previousRise;
      }
    }
    previousRise = i;
    rose = true;
  }
  return static_cast<double>(matching) / kRate;
}

TEST(SpeakerEndToEnd, TheFinishTuneSoundsAllThreeNotesAfterTheStepsClicks) {
  Plan plan;
  plan.lines = {"1", "1", "1", "0", ""};
  plan.moveIntervalMs = 60;
  Played played(plan);
  played.run();
  const double t = played.finishedAt[1];
  ASSERT_GT(t, 0) << "the player never left the maze";
  // The two clicks of the last step (11 ms each), then n40, n35 and n30 (23 ms of sound each).
  const struct {
    double hertz;
    const char* what;
  } parts[] = {{2600, "the step's clicks"},
               {noteFrequency(40), "n40"},
               {noteFrequency(35), "n35"},
               {noteFrequency(30), "n30"}};
  for (const auto& part : parts) {
    EXPECT_GT(heard(played.wav, t - 0.05, t + 0.4, part.hertz), 0.018) << part.what;
  }
}

TEST(SpeakerEndToEnd, TheFirstMonsterStepClicksAfterTheStartTone) {
  Plan plan;
  plan.lines = {"1", "1", "1", "20", ""};
  Played played(plan);
  played.player.walking = false;
  played.run();
  const double t = played.roundStart;
  ASSERT_GT(t, 0);
  EXPECT_GT(heard(played.wav, t - 0.05, t + 0.3, 500), 0.15) << "the start tone";
  // Monster 1 steps in the first pass (two clicks of 11 ms); the next step is 0.6 s later.
  EXPECT_GT(heard(played.wav, t - 0.05, t + 0.4, 100), 0.018) << "the first step's clicks";
}

}  // namespace
}  // namespace q2::test
