/*
 * Plays whole rounds with playRound from keys scheduled ahead of time. Setup registers the rig's
 * handlers, so keys move the players or quit, and a one-second timer counts timeLeft down while
 * the loop runs. The tests check how a round ends, by the players leaving, by the time running out
 * or by a quit, and what the screen shows. Keys must be scheduled before playRound is called,
 * since it returns when the round is over.
 */
#include <gtest/gtest.h>

#include "round_rig.h"

namespace q2::test {
namespace {

class RoundLoopTest : public RoundRig {
 protected:
  void SetUp() override {
    RoundRig::SetUp();
    installHandlers();
  }
};

// From the entrance to the exit and out.
constexpr std::initializer_list<const char*> kWalk1 = {"kp6", "kp6", "kp2", "kp6",
                                                       "kp6", "kp2", "kp2", "kp2"};
// Both walks go right twice, down, right twice and down three times, from (1,1) through (3,1),
// (3,2) and (5,2) to (5,5), one cell outside.
constexpr std::initializer_list<const char*> kWalk2 = {"f", "f", "d", "f", "f", "d", "d", "d"};

TEST_F(RoundLoopTest, OnePlayerEndsTheRoundRightAfterLeaving) {
  game.player[2].x = 99;  // the second record stays untouched in a one-player game
  // The keys run from 1.4 to 2.1 seconds, so the countdown has ticked before the player leaves and
  // the finish time is below the limit.
  const double last = keys(1.4, 0.1, kWalk1);
  playRound(game);
  EXPECT_EQ(game.player[1].finished, kTrue);
  EXPECT_EQ(game.allFinished, kTrue);
  EXPECT_LT(game.player[1].finishTime, game.timeLimit);
  EXPECT_EQ(game.player[1].finishTime, game.timeLeft);
  EXPECT_EQ(game.player[1].x, 5);
  EXPECT_EQ(game.player[1].y, 5);
  EXPECT_GE(con.now(), last);
  EXPECT_LT(con.now(), last + 0.05);
  EXPECT_EQ(game.player[2].x, 99);
}

TEST_F(RoundLoopTest, TwoPlayersPlayOnUntilBothAreOut) {
  game.numPlayers = 2;
  keys(0.1, 0.05, kWalk1);
  const double last = keys(2.3, 0.05, kWalk2);
  playRound(game);
  EXPECT_EQ(game.allFinished, kTrue);
  EXPECT_EQ(game.player[1].finished, kTrue);
  EXPECT_EQ(game.player[2].finished, kTrue);
  // The time counts down, so the earlier finisher has the larger value.
  EXPECT_GT(game.player[1].finishTime, game.player[2].finishTime);
  EXPECT_GE(con.now(), last);
  EXPECT_LT(con.now(), last + 0.05);
}

struct TimeOutCase {
  const char* name;
  int players;
  bool firstFinishes;
};

const TimeOutCase kTimeOuts[] = {
    {"one player, lost", 1, false},
    {"two players, one out", 2, true},
    {"two players, none out", 2, false},
};

TEST_F(RoundLoopTest, TimeOutLeavesTheRestUnfinished) {
  game.timeLimit = 3;
  for (const TimeOutCase& c : kTimeOuts) {
    SCOPED_TRACE(c.name);
    game.numPlayers = static_cast<int16_t>(c.players);
    // The clock runs on from case to case, so keys are scheduled from here.
    const double start = con.now();
    if (c.firstFinishes) keys(start + 0.1, 0.05, kWalk1);
    playRound(game);
    EXPECT_EQ(game.timeLeft, 0);
    EXPECT_EQ(game.allFinished, kFalse);
    // The bounds allow three ticks to take less than three full seconds, as the first may come
    // soon after the start.
    EXPECT_GT(con.now() - start, 2.0);
    EXPECT_LT(con.now() - start, 3.05);
    EXPECT_EQ(game.player[1].finished, c.firstFinishes ? kTrue : kFalse);
    EXPECT_EQ(game.player[1].finishTime != 0, c.firstFinishes);
    if (c.players == 2) {
      EXPECT_EQ(game.player[2].finished, kFalse);
      EXPECT_EQ(game.player[2].finishTime, 0);
    }
  }
}

TEST_F(RoundLoopTest, ConfirmedQuitEndsAfterThePass) {
  keys(0.2, 0.05, {"kp6", "kp6"});
  fe.keyAt(0.5, "q");
  playRound(game);
  EXPECT_EQ(game.gameOver, kTrue);
  EXPECT_EQ(game.player[1].finished, kFalse);
  EXPECT_EQ(game.player[1].x, 3);
  EXPECT_NEAR(con.now(), 0.5, 0.01);
}

TEST_F(RoundLoopTest, StatusLineAndMarkers) {
  for (const int players : {1, 2}) {
    SCOPED_TRACE(players);
    con.clearScreen();
    game.numPlayers = static_cast<int16_t>(players);
    // The quit key of the previous round left this set.
    game.gameOver = kFalse;
    game.mazeNumber = 7;
    // Quitting after 0.01 seconds leaves the opening screen to be inspected, still showing the
    // full time.
    fe.keyAt(con.now() + 0.01, "q");
    playRound(game);
    EXPECT_EQ(textAt(1, 3, 14), "Time left: 30 ");
    EXPECT_EQ(textAt(1, 31, 8), "Maze: 7 ");
    const Screen& s = con.screen();
    if (players == 1) {
      EXPECT_EQ(textAt(25, 15, 9), "Player 1:");
      EXPECT_EQ(s.pixel(191, 194), 10);
      EXPECT_EQ(s.pixel(194, 197), 10);
    } else {
      EXPECT_EQ(textAt(25, 3, 9), "Player 2:");
      EXPECT_EQ(textAt(25, 26, 9), "Player 1:");
      EXPECT_EQ(s.pixel(93, 193), 13);
      EXPECT_EQ(s.pixel(98, 198), 13);
      EXPECT_NE(s.pixel(95, 195), 13) << "player 2's box is an outline";
      EXPECT_EQ(s.pixel(275, 193), 10);
      EXPECT_EQ(s.pixel(278, 196), 10);
    }
    for (int p = 1; p <= players; ++p) EXPECT_TRUE(markerShows(p, 1, 1, game.player[p].color));
    EXPECT_EQ(s.pixel(cellPx(5) + 8, cellPy(4) + 10), 12) << "exit post";
  }
  bool startBeep = false;
  for (const Tone& t : fe.tones()) startBeep |= t.hertz == 500 && t.duration > 0.15;
  EXPECT_TRUE(startBeep);
}

}  // namespace
}  // namespace q2::test
