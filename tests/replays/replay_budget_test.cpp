// Ten minutes of play with the automatic player, recorded: the file stays within 64 KB and plays
// back to the same end.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/headless/headless_frontend.h"
#include "replays/recorded_game.h"

namespace q2::test {
namespace {

TEST(ReplayBudget, TenMinutesOfTwoPlayersFitIn64KB) {
  const std::string dir = freshTempDir("replay_budget");
  Plan plan;
  // Two players at a brisk human pace, through mazes with monsters, game after game.
  plan.lines = {"2", "5", "99", "6", "y"};
  plan.moveIntervalMs = 120;
  plan.timeCap = 660;  // past this the run counts as stuck; it is ended at ten minutes
  ConsoleOptions options;
  options.fixedSeed = 2026;
  bool stopScheduled = false;
  const RecordedGame game = recordGame(plan, options, {}, dir, [&](AutoPlayer& p, Phase) {
    if (!stopScheduled) p.stopAt(600);
    stopScheduled = true;
    return false;
  });
  ASSERT_GE(game.seconds, 600) << "the game should last the whole ten minutes";
  EXPECT_LE(game.bytes.size(), 64u * 1024);
  RecordProperty("replay_bytes", static_cast<int>(game.bytes.size()));
  std::cout << "ten minutes: " << game.bytes.size() << " bytes\n";

  // The same game again from the file.
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  ASSERT_TRUE(parseReplay(game.bytes, start, cursor, waits, error)) << error.message("budget");
  EXPECT_GT(waits, 590000);
  HeadlessFrontend shown;
  ReplayFrontend player(shown, start, std::move(cursor), false);
  const std::string replayDir = freshTempDir("replay_budget_again");
  ConsoleOptions again;
  again.fixedSeed = start.seed;
  Console con(player, again);
  Game g(con);
  g.scoreFile = replayDir + "/SCORE.DAT";
  int status = 0;
  try {
    status = runProgram(g);
  } catch (const QuitRequest&) {
    status = 0;
  }
  EXPECT_EQ(player.finish(status), "");
  EXPECT_EQ(con.screen().textDump(), game.finalDump);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(replayDir);
}

}  // namespace
}  // namespace q2::test
