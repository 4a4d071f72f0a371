/*
 * Checks that setUpGame derives a game's limits, maze geometry and colours from its settings and
 * clears what an earlier game left. The second test goes on to setGameKeys, sending keys at
 * virtual times and watching player 2 move. It plays two games on one Rig, so the position and any
 * binding left from the first are still there to be tested in the second.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "shell_rig.h"

namespace q2::test {
namespace {

// The first three fields are written into the game before setUpGame; the rest are the values
// expected after it.
struct SetupCase {
  int16_t difficulty, numMonsters, screenMode;
  int16_t timeLimit;
  float monsterInterval;
  int16_t mazeWidth, mazeHeight, minPathLength, maxRunLength, mazeOriginX, mazeOriginY;
  int16_t wallColor, player1Color, player2Color, monsterColor, backgroundColor;
};

TEST(SetUpGame, TakesTimeSpeedSizeOriginAndColoursFromTheSettings) {
  // In these rows each monster adds 5 seconds: difficulty 1 gives 60 with none and 160 with 20.
  // The x origin equals 151 - 4 * mazeWidth, so width 20 starts at 71 and width 36 at 7. The
  // colours change with the screen mode alone.
  const SetupCase cases[] = {
      {1, 0, 7, 60, 0.6f, 20, 20, 30, 3, 71, 11, 7, 10, 13, 12, 1},
      {9, 20, 7, 120, 0.2f, 36, 20, 60, 5, 7, 11, 7, 10, 13, 12, 1},
      {1, 20, 1, 160, 0.6f, 20, 20, 30, 3, 71, 11, 3, 1, 2, 3, 0},
      {9, 0, 1, 20, 0.2f, 36, 20, 60, 5, 7, 11, 3, 1, 2, 3, 0},
      {4, 3, 7, 60, 0.4f, 26, 20, 45, 4, 47, 11, 7, 10, 13, 12, 1},
      {7, 0, 7, 30, 0.3f, 34, 20, 60, 7, 15, 11, 7, 10, 13, 12, 1},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "difficulty " << c.difficulty << ", monsters "
                                      << c.numMonsters << ", mode " << c.screenMode);
    Rig rig;
    Game& g = rig.game;
    g.difficulty = c.difficulty;
    g.numMonsters = c.numMonsters;
    g.screenMode = c.screenMode;
    // Leftovers of a previous game.
    g.player[1].score = 1200;
    g.player[2].score = 800;
    g.player[1].finished = kTrue;
    g.player[2].finishTime = 17;
    g.gameOver = kTrue;
    g.mazeNumber = 5;
    setUpGame(g);
    EXPECT_EQ(g.timeLimit, c.timeLimit);
    EXPECT_FLOAT_EQ(g.monsterInterval, c.monsterInterval);
    EXPECT_EQ(g.mazeWidth, c.mazeWidth);
    EXPECT_EQ(g.mazeHeight, c.mazeHeight);
    EXPECT_EQ(g.minPathLength, c.minPathLength);
    EXPECT_EQ(g.maxRunLength, c.maxRunLength);
    EXPECT_EQ(g.mazeOriginX, c.mazeOriginX);
    EXPECT_EQ(g.mazeOriginY, c.mazeOriginY);
    EXPECT_EQ(g.wallColor, c.wallColor);
    EXPECT_EQ(g.player[1].color, c.player1Color);
    EXPECT_EQ(g.player[2].color, c.player2Color);
    EXPECT_EQ(g.monsterColor, c.monsterColor);
    EXPECT_EQ(g.backgroundColor, c.backgroundColor);
    for (int p = 1; p <= 2; ++p) {
      EXPECT_EQ(g.player[p].score, 0);
      EXPECT_EQ(g.player[p].finished, 0);
      EXPECT_EQ(g.player[p].finishTime, 0);
    }
    EXPECT_EQ(g.gameOver, kFalse);
    EXPECT_EQ(g.mazeNumber, 1);
  }
}

// E, D, S and F steer player 2 in a two-player game; in a one-player game that follows they are
// bound to nothing and reach only the keyboard buffer.
TEST(SetUpGame, PlayerTwoKeysAreBoundOnlyInTwoPlayerGames) {
  Rig rig;
  Game& g = rig.game;
  rig.con.setScreenMode(7);
  rig.fe.stopAt(100);
  g.numPlayers = 2;
  setUpGame(g);
  // The small size has to be set after setUpGame, which puts in its own from the difficulty.
  g.mazeWidth = 3;
  g.mazeHeight = 3;
  g.maze.create(3, 3);  // every wall open
  g.player[2].x = 2;
  g.player[2].y = 2;
  setGameKeys(g, 1);

  struct Step {
    const char* key;
    int16_t x, y;
  };
  // From (2, 2), E lowers y to 1 and D restores it; S lowers x to 1 and F restores it.
  const Step steps[] = {{"e", 2, 1}, {"d", 2, 2}, {"s", 1, 2}, {"f", 2, 2}};
  double t = 0.1;
  for (const Step& step : steps) {
    rig.fe.keyAt(t, step.key);
    rig.runUntil(t + 0.05);
    t += 0.1;
    EXPECT_EQ(g.player[2].x, step.x) << step.key;
    EXPECT_EQ(g.player[2].y, step.y) << step.key;
  }
  // A bound key is used up by its handler, so nothing is left to read.
  EXPECT_EQ(rig.con.readKey(), "");

  g.numPlayers = 1;
  setUpGame(g);
  g.mazeWidth = 3;
  g.mazeHeight = 3;
  setGameKeys(g, 1);
  rig.fe.typeAt(t, "esdf");
  rig.runUntil(t + 0.05);
  std::string typed;
  for (std::string k = rig.con.readKey(); !k.empty(); k = rig.con.readKey()) typed += k;
  EXPECT_EQ(typed, "esdf");
  // Still where the last step of the two-player game left it.
  EXPECT_EQ(g.player[2].x, 2);
  EXPECT_EQ(g.player[2].y, 2);
}

}  // namespace
}  // namespace q2::test
