// The display paths (CGA, none) and runs of the binary itself, with golden pictures and dumps.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/auto_player.h"
#include "support/golden.h"

namespace q2::test {
namespace {

namespace fs = std::filesystem;

const std::string kScenarios = std::string(Q2_TEST_DATA_DIR) + "/scenarios";

TEST(DisplayScenario, CgaPlaysInFourColours) {
  const std::string dir = freshTempDir("cga");
  ConsoleOptions options;
  options.display = Display::Cga;
  options.fixedSeed = 7;
  Plan plan;
  plan.lines = {"1", "1", "1", "1", "y"};
  plan.moveIntervalMs = 50;
  Session session(plan, options);
  session.game.scoreFile = dir + "/SCORE.DAT";
  struct Seen {
    int mode = -1, wall = -1, marker = -1, post = -1;
    uint32_t wallRgb = 0, markerRgb = 0, backgroundRgb = 0, postRgb = 0;
  } seen;
  session.player.onRoundStart = [&](AutoPlayer& p) {
    const Game& g = p.game();
    const Screen& s = g.con.screen();
    const int px = 8 * g.entranceX + g.mazeOriginX;
    const int py = 8 * g.entranceY + g.mazeOriginY;
    const int ex = 8 * g.exitX + g.mazeOriginX;
    const int ey = 8 * g.exitY + g.mazeOriginY;
    seen.mode = s.mode();
    seen.wall = s.pixel(px, py);
    seen.marker = s.pixel(px + 4, py + 4);
    seen.wallRgb = s.pixelRgb(px, py);
    seen.markerRgb = s.pixelRgb(px + 4, py + 4);
    seen.backgroundRgb = s.pixelRgb(px + 1, py + 1);
    // The exit posts reach two pixels beyond the outer wall, where nothing else is drawn.
    const int postX = g.exitY == g.mazeHeight || g.exitY == 1 ? ex
                      : g.exitX == 1                          ? ex - 2
                                                              : ex + 10;
    const int postY = g.exitY == g.mazeHeight ? ey + 10 : g.exitY == 1 ? ey - 2 : ey;
    seen.post = s.pixel(postX, postY);
    seen.postRgb = s.pixelRgb(postX, postY);
    p.writeShot(dir + "/cga_round.png");
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  EXPECT_TRUE(session.player.mazeFaultLog().empty()) << session.player.mazeFaultLog().front();
  EXPECT_EQ(session.game.screenMode, 1);
  EXPECT_EQ(seen.mode, 1);
  EXPECT_EQ(seen.wall, 3);
  EXPECT_EQ(seen.marker, 1);
  EXPECT_EQ(seen.post, 3) << "colour 12 shows as the highest colour of the mode";
  EXPECT_EQ(seen.wallRgb & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(seen.markerRgb & 0xFFFFFF, 0x55FFFFu);
  EXPECT_EQ(seen.backgroundRgb & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(seen.postRgb, seen.wallRgb);
  EXPECT_TRUE(matchesGolden(dir + "/cga_round.png", kScenarios + "/cga_round.png"));
}

TEST(DisplayScenario, NoGraphicsEndsWithTheMessage) {
  ConsoleOptions options;
  options.display = Display::None;
  HeadlessOptions headless;
  headless.lockFlags = 0x40;
  Session session(Plan{}, options, headless);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorv2: CGA, EGA Color, or VGA graphics required to run Quorv-2\n");
  EXPECT_EQ(session.status, 1) << "the program refused to run";
  const Screen& s = session.con.screen();
  EXPECT_EQ(s.mode(), 0);
  EXPECT_EQ(rowText(s, 10).substr(12, 55),
            "CGA, EGA Color, or VGA graphics required to run Quorv-2");
  EXPECT_EQ(session.con.keyboardFlags(), 0x40) << "the flags are not touched on this path";
  EXPECT_EQ(session.player.roundsStarted(), 0);
}

// The binary, headless, from a script: quoting paths for the shell. Returns its exit status.
int runBinary(const std::string& dir, const std::string& script, const std::string& extra) {
  const std::string command = "cd '" + dir + "' && '" + Q2_BINARY + "' --headless --script '" +
                              kScenarios + "/" + script + "' " + extra + " > run.log 2>&1";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A game left to time out at difficulty 9: the result screen, the hall of fame without a name
// entry, a created SCORE.DAT, and the credits.
TEST(BinaryScenario, TimedOutGameThroughTheBinary) {
  const std::string dir = freshTempDir("binary_timeout");
  ASSERT_EQ(runBinary(dir, "timed_out_game.q2s", "--seed 11"), 0) << readFile(dir + "/run.log");
  EXPECT_TRUE(matchesGolden(dir + "/results.png", kScenarios + "/timed_out_results.png"));
  EXPECT_TRUE(matchesGolden(dir + "/hall.txt", kScenarios + "/timed_out_hall.txt"));
  EXPECT_TRUE(matchesGolden(dir + "/credits.txt", kScenarios + "/credits.txt"));
  std::string table;
  for (int k = 1; k <= 10; ++k) {
    table += (k > 1 ? "," : "") + std::string("\"Player-") + std::to_string(k) + "\",0";
  }
  EXPECT_EQ(readFile(dir + "/SCORE.DAT"), table + "\r\n");
  EXPECT_EQ(fs::file_size(dir + "/SCORE.DAT"), 132u);
}

// The same script twice gives the same pictures: a seed replays a whole game.
TEST(BinaryScenario, SameSeedSameGame) {
  const std::string a = freshTempDir("binary_replay_a");
  const std::string b = freshTempDir("binary_replay_b");
  ASSERT_EQ(runBinary(a, "timed_out_game.q2s", "--seed 5 --display cga"), 0);
  ASSERT_EQ(runBinary(b, "timed_out_game.q2s", "--seed 5 --display cga"), 0);
  EXPECT_EQ(readFile(a + "/maze.png"), readFile(b + "/maze.png"));
  EXPECT_FALSE(readFile(a + "/maze.png").empty());
}

// The program ends before the script's last dump, which still shows the screen as the program
// left it: cleared by the closing steps, not the settings dialog.
TEST(BinaryScenario, QuitAtTheTitle) {
  const std::string dir = freshTempDir("binary_title_quit");
  ASSERT_EQ(runBinary(dir, "title_quit.q2s", ""), 0) << readFile(dir + "/run.log");
  EXPECT_TRUE(matchesGolden(dir + "/asked.txt", kScenarios + "/title_quit_asked.txt"));
  std::string blank;
  for (int row = 0; row < 25; ++row) blank += std::string(80, ' ') + "\n";
  EXPECT_EQ(readFile(dir + "/after.txt"), blank) << "the program went on after Q, Y";
  EXPECT_FALSE(fs::exists(dir + "/SCORE.DAT"));
}

// The program ends at once, before its first wait; the dump and the shot due later show the
// message it left, and the run fails.
TEST(BinaryScenario, NoGraphicsLeavesTheMessageForTheScriptAndFails) {
  const std::string dir = freshTempDir("binary_no_graphics");
  ASSERT_EQ(runBinary(dir, "no_graphics.q2s", "--display none"), 1) << readFile(dir + "/run.log");
  EXPECT_EQ(readFile(dir + "/run.log"),
            "quorv2: CGA, EGA Color, or VGA graphics required to run Quorv-2\n");
  EXPECT_TRUE(matchesGolden(dir + "/message.txt", kScenarios + "/no_graphics.txt"));
  EXPECT_TRUE(matchesGolden(dir + "/message.png", kScenarios + "/no_graphics.png"));
}

}  // namespace
}  // namespace q2::test
