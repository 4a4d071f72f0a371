#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "shell_rig.h"

namespace q2::test {
namespace {

// The status line as the round prints it, with `number` from column 13.
std::string statusLine(const std::string& number) {
  std::string s(40, ' ');
  s.replace(2, 10, "Time left:");
  s.replace(12, number.size(), number);
  s.replace(30, 7, "Maze: 1");
  return trimRight(s);
}
const std::string kStatus = statusLine(" 50");

// A round in progress on the 40-column play screen: the status line printed, the game keys and
// the tick on, and the arrow keys' handlers replaced by a witness.
struct RoundRig : Rig {
  RoundRig() {
    con.setScreenMode(7);
    setUpGame(game);
    game.timeLeft = 50;
    con.locate(1, 3);
    con.printText("Time left:");
    con.printNumber(game.timeLeft);
    con.locate(1, 31);
    con.printText("Maze:");
    con.printNumber(1);
    for (int n : {11, 12, 13, 14, 21, 22, 23, 24}) con.onKey(n, [this] { arrowHandled = true; });
    setGameKeys(game, 1);
    con.setTimerTrap(Trap::On);
  }
  bool arrowHandled = false;
};

TEST(PauseKey, FreezesTheCountdownUntilAKeyThatDoesNotActAsAGameKey) {
  RoundRig rig;
  ASSERT_EQ(trimRight(rig.row(1)), kStatus);
  std::string row1, row2;
  int16_t timeLeftAtResume = 0;
  rig.fe.keyAt(0.5, "p");
  rig.fe.probeAt(5.0, [&] {
    row1 = rig.row(1);
    row2 = rig.row(2);
  });
  rig.fe.keyAt(30.5, "up");
  rig.fe.probeAt(30.9, [&] { timeLeftAtResume = rig.game.timeLeft; });
  rig.fe.stopAt(60);
  rig.runUntil(33.5);

  EXPECT_EQ(trimRight(row1), kStatus);
  EXPECT_EQ(row2, std::string(13, ' ') + "* PAUSED *" + std::string(17, ' '));
  EXPECT_EQ(timeLeftAtResume, 50);
  EXPECT_LT(rig.game.timeLeft, 50);  // the countdown goes on after the pause
  EXPECT_FALSE(rig.arrowHandled);
  EXPECT_EQ(rig.con.readKey(), "");  // the key that ended the pause was consumed
  EXPECT_EQ(trimRight(rig.row(2)), "");
}

TEST(QuitKey, OnlyYesEndsTheGame) {
  const std::pair<const char*, int16_t> answers[] = {
      {"y", kTrue},      {"shift+y", kTrue}, {"n", kFalse},      {"shift+n", kFalse},
      {"space", kFalse}, {"up", kFalse},     {"escape", kFalse}, {"q", kFalse},
  };
  for (const auto& [key, gameOver] : answers) {
    SCOPED_TRACE(key);
    RoundRig rig;
    std::string row1, row2;
    rig.fe.keyAt(0.5, "q");
    rig.fe.probeAt(5.0, [&] {
      row1 = rig.row(1);
      row2 = rig.row(2);
    });
    rig.fe.keyAt(10.5, key);
    rig.fe.stopAt(60);
    rig.runUntil(13.5);

    EXPECT_EQ(trimRight(row1), kStatus);
    EXPECT_EQ(trimRight(row2), std::string(10, ' ') + "Really quit? (Y/N)");
    EXPECT_EQ(rig.game.gameOver, gameOver);
    EXPECT_EQ(trimRight(rig.row(2)), "");
    EXPECT_FALSE(rig.arrowHandled);
    EXPECT_LT(rig.game.timeLeft, 50);
    EXPECT_GE(rig.game.timeLeft, 47);  // no tick ran while the question waited
  }
}

TEST(TimerTick, CountsDownWithoutLeavingAStaleDigit) {
  const std::pair<int16_t, const char*> cases[] = {
      {10, " 9"}, {100, " 99"}, {1, " 0"}, {0, "-1"}, {-9, "-10"}};
  for (const auto& [before, status] : cases) {
    RoundRig rig;
    rig.con.setTimerTrap(Trap::Off);
    rig.game.timeLeft = before;
    rig.con.locate(1, 13);
    rig.con.printNumber(before);
    onTimerTick(rig.game);
    EXPECT_EQ(rig.game.timeLeft, before - 1);
    EXPECT_EQ(trimRight(rig.row(1)), statusLine(status)) << before;
  }
}

}  // namespace
}  // namespace q2::test
