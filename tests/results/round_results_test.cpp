/*
 * Checks the screen shown after a maze: the points given, the texts and colours drawn, and what
 * becomes of the maze number and the game-over flag. A game is filled in, showRoundResults runs,
 * and the scores, flags and screen are compared. After the last maze or a quit the screen returns
 * without a key; with mazes left it waits for the spacebar and moves on to the next maze. The
 * point rules are also called directly.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "results/results.h"
#include "results_test_support.h"

namespace q2 {
namespace {

using testing_support::rowText;
using testing_support::textAt;

// `finishTime` is the seconds left on the clock, not the seconds used, and 0 counts as no win even
// with `finished` set.
struct Finish {
  int16_t finished;
  int16_t finishTime;
};

// `score1` and `score2` are the totals before the maze, `expected1` and `expected2` those after
// it. `rows` lists just the rows that matter to the case.
struct RoundCase {
  const char* what;
  int16_t numPlayers;
  int16_t difficulty;
  int16_t numMonsters;
  int16_t visibleMazes;
  Finish p1;
  Finish p2;
  int32_t score1;
  int32_t score2;
  int32_t expected1;
  int32_t expected2;
  std::vector<std::pair<int, std::string>> rows;  // (row, text from column 1)
};

class RoundResultsTest : public ::testing::Test {
 protected:
  RoundResultsTest() : con(fe), game(con) { con.setScreenMode(7); }

  void setUp(const RoundCase& c) {
    game.numPlayers = c.numPlayers;
    game.difficulty = c.difficulty;
    game.numMonsters = c.numMonsters;
    game.visibleMazes = c.visibleMazes;
    // Difficulty 3 with 5 monsters gives 65 - 15 + 25 = 75, so a finish with 12 left is shown as
    // 63 seconds.
    game.timeLimit = static_cast<int16_t>(65 - 5 * c.difficulty + 5 * c.numMonsters);
    game.player[1].finished = c.p1.finished;
    game.player[1].finishTime = c.p1.finishTime;
    game.player[2].finished = c.p2.finished;
    game.player[2].finishTime = c.p2.finishTime;
    game.player[1].score = c.score1;
    game.player[2].score = c.score2;
  }

  HeadlessFrontend fe{{}, {.budget = 120}};  // a screen that waits for ever fails with itself
  Console con;
  Game game;
};

constexpr Finish kOut{0, 0};

// The colour of the first pixel of a text cell that is not background.
int inkOf(const Console& con, int row, int col) {
  // Cells are 8 by 8 pixels and count from 1: row 3, column 16 covers y 16 to 23 and x 120 to 127.
  // Colours 0 and 1 are taken as background, so text drawn in them would give -1.
  for (int y = 8 * (row - 1); y < 8 * row; ++y) {
    for (int x = 8 * (col - 1); x < 8 * col; ++x) {
      const int c = con.screen().pixel(x, y);
      if (c != 0 && c != 1) return c;
    }
  }
  return -1;
}

// Every case is the last maze of its game, so the screen ends on its final announcement.
TEST_F(RoundResultsTest, ScoresTheMazeAndShowsTheOutcome) {
  // The winner gets 100 points per second of margin, 1000 per difficulty step above 1, the monster
  // bonus, and 2000 if the maze was not visible. The first case gives 1200 + 2000 + 500 + 2000 =
  // 5700. When both players finish, the margin is the difference of their clocks, 30 - 10 = 20 for
  // 2000 points; equal clocks give nothing.
  const RoundCase cases[] = {
      {"difficulty 3, 5 monsters, hidden, margin 12",
       1,
       3,
       5,
       kFalse,
       {kTrue, 12},
       kOut,
       0,
       0,
       5700,
       0,
       {{3, "               GAME OVER"},
        {6, "    Player 1 finished in 63 seconds"},
        {10, "    Player 1 wins maze by 12 seconds!"},
        {13, "        Player 1 score:   5,700"}}},
      {"one player who does not finish",
       1,
       1,
       0,
       kTrue,
       kOut,
       kOut,
       300,
       0,
       300,
       0,
       {{6, "    Player 1 did not finish!"},
        {10, "    Player 1 loses this round"},
        {13, "        Player 1 score:     300"}}},
      {"a finish with the clock at 0 counts as none",
       1,
       1,
       0,
       kTrue,
       {kTrue, 0},
       kOut,
       0,
       0,
       0,
       0,
       {{6, "    Player 1 finished in 60 seconds"}, {10, "    Player 1 loses this round"}}},
      {"both finish in the same second",
       2,
       2,
       0,
       kTrue,
       {kTrue, 20},
       {kTrue, 20},
       100,
       200,
       100,
       200,
       {{10, "    Tie maze: nobody wins this round"},
        {18, "    PLAYER 2 WINS GAME BY 100 POINTS!"}}},
      {"neither of two finishes, equal totals",
       2,
       1,
       0,
       kTrue,
       kOut,
       kOut,
       0,
       0,
       0,
       0,
       {{6, "    Player 1 did not finish!"},
        {8, "    Player 2 did not finish!"},
        {10, "    Tie maze: nobody wins this round"},
        {18, "    EQUAL POINTS - This is a tie game!"}}},
      {"only player 2 finishes, 15 seconds left, 12 monsters",
       2,
       4,
       12,
       kTrue,
       kOut,
       {kTrue, 15},
       1000,
       0,
       1000,
       1500 + 3000 + 1100,
       {{6, "    Player 1 did not finish!"},
        {8, "    Player 2 finished in 90 seconds"},
        {10, "    Player 2 wins maze by 15 seconds!"},
        {15, "        Player 2 score:   5,600"},
        {18, "    PLAYER 2 WINS GAME BY 4600 POINTS!"}}},
      {"player 1 ahead on the clock and in the game",
       2,
       1,
       11,
       kTrue,
       {kTrue, 30},
       {kTrue, 10},
       0,
       500,
       2000,
       500,
       {{10, "    Player 1 wins maze by 20 seconds!"},
        {18, "    PLAYER 1 WINS GAME BY 1500 POINTS!"}}},
      {"a total past the mask's places",
       1,
       1,
       0,
       kTrue,
       {kTrue, 50},
       kOut,
       995000,
       0,
       1000000,
       0,
       {{13, "        Player 1 score: %1,000,000"}}},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    game.numMazes = 1;
    game.mazeNumber = 1;
    game.gameOver = kFalse;
    setUp(c);
    showRoundResults(game);
    EXPECT_EQ(game.player[1].score, c.expected1);
    EXPECT_EQ(game.player[2].score, c.expected2);
    EXPECT_EQ(game.gameOver, kTrue);
    EXPECT_EQ(game.mazeNumber, 1);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(rowText(con, row), text) << "row " << row;
    // The cases share one console, so these blank rows also show that nothing of an earlier
    // two-player screen is left.
    if (c.numPlayers == 1) {
      EXPECT_EQ(rowText(con, 8), "");
      EXPECT_EQ(rowText(con, 15), "");
      EXPECT_EQ(rowText(con, 18), "");
    }
    EXPECT_EQ(rowText(con, 20), "");
  }
}

// 11 monsters give nothing, although 10 give 1000 and 12 give 1100. The gap is part of the
// expected table, so a smooth formula would fail here.
TEST_F(RoundResultsTest, MonsterBonusFollowsTheTable) {
  const std::pair<int, int32_t> table[] = {{0, 0},  {1, 100},   {10, 1000},
                                           {11, 0}, {12, 1100}, {20, 1900}};
  for (const auto& [monsters, bonus] : table) EXPECT_EQ(monsterBonus(monsters), bonus) << monsters;
}

TEST_F(RoundResultsTest, PointsOfTheHardestMazeStayWithinSixteenBits) {
  game.difficulty = 9;
  game.numMonsters = 20;
  game.visibleMazes = kFalse;
  // A margin of -160 pays as 160 does: its sign does not count. The sum is 27900, below the 16-bit
  // limit of 32767.
  EXPECT_EQ(mazePoints(game, -160), 16000 + 8000 + 1900 + 2000);
}

TEST_F(RoundResultsTest, AnotherMazeWaitsForTheSpacebarIgnoringEarlierKeys) {
  fe.keyAt(0, "space");  // pressed as the maze ended: must be discarded
  fe.keyAt(1.0, "x");
  fe.keyAt(2.0, "space");
  con.idle();
  con.idle();
  game.numMazes = 5;
  game.mazeNumber = 2;
  setUp({"", 1, 1, 0, kTrue, {kTrue, 40}, kOut, 0, 0, 4000, 0, {}});
  showRoundResults(game);
  EXPECT_GE(con.now(), 2.0);
  EXPECT_EQ(game.mazeNumber, 3);
  EXPECT_EQ(game.gameOver, kFalse);
  EXPECT_EQ(game.player[1].score, 4000);
  // The title keeps the maze just played while the game's own number has already moved on to 3.
  // The count left is 5 - 2.
  EXPECT_EQ(rowText(con, 3), "               Maze # 2");
  EXPECT_EQ(rowText(con, 20), "       Number of mazes left: 3");
  EXPECT_EQ(rowText(con, 23), "     <Press Spacebar for next maze>");
}

TEST_F(RoundResultsTest, QuitDuringTheGameScoresTheMazeAndEndsTheGame) {
  game.numMazes = 5;
  game.mazeNumber = 2;
  game.gameOver = kTrue;
  setUp({"", 1, 1, 0, kTrue, {kTrue, 40}, kOut, 0, 0, 4000, 0, {}});
  showRoundResults(game);  // no key is scheduled: a wait here would end the run
  EXPECT_EQ(game.player[1].score, 4000);
  EXPECT_EQ(game.mazeNumber, 2);
  EXPECT_EQ(game.gameOver, kTrue);
  // Nine characters are the length of GAME OVER, which would stand in the same columns: a game
  // that was quit keeps its maze title.
  EXPECT_EQ(textAt(con, 3, 16, 9), "Maze # 2 ");
  EXPECT_EQ(con.screen().pixel(5, 5), 15);
  EXPECT_EQ(con.screen().pixel(315, 100), 15);
  EXPECT_EQ(inkOf(con, 3, 16), 12);
  EXPECT_EQ(inkOf(con, 6, 5), 14);
  EXPECT_EQ(inkOf(con, 13, 9), 14);
  EXPECT_EQ(rowText(con, 20), "");
  EXPECT_EQ(rowText(con, 23), "");
}

// In the 4-colour mode the screen's colours would become the background under white text.
TEST(RoundResultsCga, KeepsTheBlackBackgroundUnderTheWhiteText) {
  HeadlessFrontend fe{{}, {.budget = 120}};
  ConsoleOptions options;
  options.display = Display::Cga;
  Console con(fe, options);
  Game game(con);
  ASSERT_TRUE(con.setScreenMode(1));
  game.screenMode = 1;
  game.backgroundColor = 0;
  game.player[1].finished = kTrue;
  game.player[1].finishTime = 20;
  game.timeLimit = 60;
  showRoundResults(game);
  EXPECT_EQ(con.screen().pixelRgb(300, 150), con.screen().pixelRgb(0, 0));
  EXPECT_NE(con.screen().pixelRgb(5, 5), con.screen().pixelRgb(0, 0));  // the frame shows
  EXPECT_EQ(con.screen().pixel(300, 150), 0);
  EXPECT_EQ(textAt(con, 3, 16, 9), "GAME OVER");
  int ink = 0;
  // These are the nine cells of the title on row 3. The text grid alone would match even if the
  // letters could not be seen, so some pixel must have colour 3.
  for (int y = 16; y < 24; ++y)
    for (int x = 120; x < 192; ++x) ink += con.screen().pixel(x, y) == 3 ? 1 : 0;
  EXPECT_GT(ink, 0);
  EXPECT_EQ(con.screen().pixelRgb(0, 0) & 0xFFFFFFu, 0u);  // black
}

}  // namespace
}  // namespace q2
