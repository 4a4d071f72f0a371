/*
 * Tests the settings dialog by queueing a full set of answers, running it to its end, then reading
 * both the game's fields and the text left on screen. The parameterized test varies one question
 * at a time and leaves the other four at their defaults. The last test covers numericValue, which
 * turns the start of a text into a 16-bit number.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/shell.h"
#include "shell_rig.h"

namespace q2::test {
namespace {

// The row is where the prompt stands; its text begins in column 23, and the hint with the default
// is one row below.
struct Question {
  int row;
  const char* prompt;
};
constexpr std::array<Question, 5> kQuestions = {{
    {6, "How many players? (1 or 2) "},
    {9, "Difficulty level? (1 to 9) "},
    {12, "Play how many mazes? (1 to 99) "},
    {15, "How many monsters? (0 to 20) "},
    {18, "Visible mazes? (Y or N) "},
}};

// The order must match kQuestions and kDefaults, since one index from 0 to 4 serves all three.
int16_t setting(const Game& g, int question) {
  const int16_t values[] = {g.numPlayers, g.difficulty, g.numMazes, g.numMonsters, g.visibleMazes};
  return values[question];
}
// The last entry is -1 because visibleMazes holds yes as -1 and no as 0.
constexpr int16_t kDefaults[] = {1, 1, 1, 0, -1};

// Answers every question with Enter except `question`, which gets `typed` and, when the dialog
// must refuse it, Enter afterwards. A refusal that does not happen, or one that does when it
// must not, leaves the script short or long and the run ends in the wrong place.
void runDialog(Rig& rig, int question, const std::string& typed, bool refused) {
  // A refused answer takes two slots of 0.2 seconds. For question 1 with "10": Enter at 0.1, the
  // text at 0.3 and its Enter at 0.35, the Enter for the default at 0.5, then 0.7, 0.9 and 1.1 for
  // the rest.
  double t = 0.1;
  for (int q = 0; q < 5; ++q) {
    if (q == question) {
      if (!typed.empty()) rig.fe.typeAt(t, typed);
      rig.fe.keyAt(t + 0.05, "enter");
      t += 0.2;
      if (refused) {
        rig.fe.keyAt(t, "enter");
        t += 0.2;
      }
    } else {
      rig.fe.keyAt(t, "enter");
      t += 0.2;
    }
  }
  runSettingsDialog(rig.game);
}

// One answer to one question, and whether the dialog must ask again.
struct Case {
  int question;
  const char* typed;
  bool refused;
  int16_t value;  // the setting the answer gives (the default after a refusal)
};

class SettingsDialogAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsDialogAnswers, GiveTheirSettingOrAreBlankedAndAskedAgain) {
  const Case& c = GetParam();
  Rig rig;
  // Values a previous game might leave behind; the dialog must not keep any of them.
  rig.game.numPlayers = 2;
  rig.game.difficulty = 5;
  rig.game.numMazes = 50;
  rig.game.numMonsters = 10;
  rig.game.visibleMazes = 0;
  ASSERT_NO_THROW(runDialog(rig, c.question, c.typed, c.refused));

  for (int q = 0; q < 5; ++q) {
    EXPECT_EQ(setting(rig.game, q), q == c.question ? c.value : kDefaults[q]) << "question " << q;
  }
  const Question& asked = kQuestions[static_cast<size_t>(c.question)];
  // A refused answer is wiped and the default taken by Enter is not printed, so only the prompt
  // remains.
  const std::string shown = c.refused ? asked.prompt : std::string(asked.prompt) + c.typed;
  EXPECT_EQ(trimRight(rig.row(asked.row).substr(22)), trimRight(shown));
}

// Range limits are tried on both sides. A number followed by junk passes, as "5x" gives 5. Zero
// monsters must be typed as "0": "00" and "x" are refused although both have the value 0. For the
// last question "YES" is refused and the single letter accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDialogAnswers,
    ::testing::Values(Case{0, "", false, 1}, Case{0, " 2 ", false, 2}, Case{0, "2", false, 2},
                      Case{0, "3", true, 1}, Case{0, "12", true, 1}, Case{0, "x", true, 1},
                      Case{1, "0", true, 1}, Case{1, "10", true, 1}, Case{1, "x", true, 1},
                      Case{1, "9", false, 9}, Case{2, "99", false, 99}, Case{2, "07", false, 7},
                      Case{2, "100", true, 1}, Case{2, "0", true, 1}, Case{2, "-5", true, 1},
                      Case{2, "5x", false, 5}, Case{3, "0", false, 0}, Case{3, "00", true, 0},
                      Case{3, "x", true, 0}, Case{3, "21", true, 0}, Case{3, "-1", true, 0},
                      Case{3, "20", false, 20}, Case{4, "y", false, -1}, Case{4, "N", false, 0},
                      Case{4, "n", false, 0}, Case{4, "YES", true, -1}));

TEST(SettingsDialog, DrawsTheRedScreenWithHintsAndGreenAnswers) {
  Rig rig;
  ASSERT_NO_THROW(runDialog(rig, 0, "2", false));
  const auto& screen = rig.con.screen();
  EXPECT_EQ(screen.mode(), 0);
  EXPECT_EQ(screen.bgAt(1, 1), 4);
  EXPECT_EQ(screen.bgAt(25, 80), 4);
  const std::pair<int, const char*> hints[] = {{7, "Default is 1"},
                                               {10, "Default is 1"},
                                               {13, "Default is 1"},
                                               {16, "Default is 0"},
                                               {19, "Default is YES"}};
  for (const auto& [row, hint] : hints) {
    EXPECT_EQ(trimRight(rig.row(row).substr(19)), hint) << "row " << row;
    EXPECT_EQ(screen.fgAt(row, 20), 15) << "row " << row;
    EXPECT_EQ(screen.bgAt(row, 20), 4) << "row " << row;
  }
  for (const Question& q : kQuestions) {
    EXPECT_EQ(screen.fgAt(q.row, 23), 10) << "row " << q.row;
    EXPECT_EQ(screen.bgAt(q.row, 23), 4) << "row " << q.row;
  }
  // The prompt is 27 characters long from column 23, so the answer starts in column 50.
  EXPECT_EQ(screen.fgAt(6, 50), 10);  // the typed "2"
}

TEST(NumericValue, ReadsTheNumberATextBeginsWith) {
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and .5 gives 0. An exponent
  // without digits is ignored, a text that does not begin with a number gives 0, and values out of
  // range stop at 32767 or -32768.
  const std::pair<const char*, int16_t> cases[] = {
      {"7", 7},         {"07", 7},          {"5x", 5},        {"x5", 0},     {".6", 1},
      {".5", 0},        {"2.5", 2},         {"3.5", 4},       {"-5", -5},    {"+3", 3},
      {"", 0},          {"-", 0},           {".", 0},         {"1e2", 100},  {"2E", 2},
      {"2e+", 2},       {"15e-1", 2},       {"&H10", 0},      {" 12", 12},   {"-2.5", -2},
      {"99999", 32767}, {"-99999", -32768}, {"1e999", 32767}, {"1e-999", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(numericValue(text), value) << text;
}

}  // namespace
}  // namespace q2::test
