// A run stuck where it should move on fails within its budget of virtual time, showing the screen
// it was stuck on, instead of waiting for ctest's timeout.
#include <gtest/gtest.h>

#include <string>

#include "support/auto_player.h"

namespace q2::test {
namespace {

TEST(StuckRun, AResultScreenNobodyLeavesFailsWithThatScreen) {
  const std::string dir = freshTempDir("stuck_run");
  Plan plan;
  plan.lines = {"1", "1", "2", "0", "y"};
  plan.timeCap = 120;
  Session session(plan);
  session.game.scoreFile = dir + "/SCORE.DAT";
  // The player walks the first maze and then never presses the spacebar it asks for.
  session.player.onWait = [](AutoPlayer&, Phase phase) { return phase == Phase::Results; };

  ASSERT_FALSE(session.run()) << "the program left a screen nobody left";
  EXPECT_EQ(session.player.phase(), Phase::Results);
  EXPECT_EQ(session.player.roundsStarted(), 1);
  EXPECT_GE(session.player.seconds(), plan.timeCap);
  EXPECT_LT(session.player.seconds(), plan.timeCap + 0.01) << "the budget trips at its time";
  const std::string& message = session.stuck;
  EXPECT_NE(message.find("stuck at results"), std::string::npos) << message;
  EXPECT_NE(message.find("budget of 120 s"), std::string::npos) << message;
  EXPECT_NE(message.find("Maze # 1"), std::string::npos) << message;
  EXPECT_NE(message.find("<Press Spacebar for next maze>"), std::string::npos) << message;
}

}  // namespace
}  // namespace q2::test
