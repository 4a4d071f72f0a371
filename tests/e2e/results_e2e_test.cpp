// Whole runs of the program, headless, from the title through a game to the hall of fame and the
// credits, checked by what they leave in SCORE.DAT and on their screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"
#include "maze/maze.h"
#include "shell/shell.h"
#include "support/auto_player.h"
#include "support/run_dir.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

// These tests drive whole games by timed key scripts and then read back the screen dumps and
// SCORE.DAT. Where the player has to win, the game is first played in this process for 14 seconds,
// the maze is solved from the game's state, and the route is appended to the script that the real
// run gets. Both runs must share the seed and the opening script, or the route would belong to
// another maze. The other two tests let the round time out and differ in the SCORE.DAT they put in
// place beforehand.
constexpr uint32_t kSeed = 7;

using test::readBytes;
using test::RunDir;
using test::writeBytes;

std::string prefixScript() {
  return readBytes(fs::path(Q2_TEST_DATA_DIR) / "results" / "one_maze_game.txt");
}

// Rows count from 1. Trailing blanks are stripped so that a row can be compared with plain text,
// and a row past the end of a newline-terminated dump comes back empty.
std::string dumpRow(const fs::path& dump, int row) {
  std::istringstream in(readBytes(dump));
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The same start as the program's run, played in this process up to `stopTime`, so that the
// maze the program will generate can be read and solved.
struct Prefix {
  // The members are built in this order, and each takes the one before it, so the declarations
  // must not be reordered.
  HeadlessFrontend fe;
  Console con;
  Game game;
  explicit Prefix(Script script)
      : fe(std::move(script), HeadlessOptions{12 * 3600.0, 0, false}),
        con(fe, ConsoleOptions{Display::Ega, kSeed, false}),
        game(con) {}
};

// The key names that lead player 1 from the entrance out through the exit.
std::vector<std::string> solve(const Game& g) {
  // Indexed by the direction code, 1 for up to 4 for right; slot 0 is a filler that keeps the
  // codes usable as they are.
  static const char* const kNames[5] = {"", "up", "down", "left", "right"};
  std::vector<std::string> keys;
  for (const int d : test::wayOut(g)) keys.emplace_back(kNames[d]);
  return keys;
}

TEST(ResultsEndToEnd, AFinishedMazeEntersTheHallOfFameUnderTheTypedName) {
  RunDir dir;
  // Must fall after the round has begun and before the first step is typed; the checks on timeLeft
  // below fail if the opening script's timing drifts.
  constexpr double kRoundUnderWay = 14;
  std::vector<std::string> keys;
  {
    Script script;
    std::string error;
    ASSERT_TRUE(Script::parse(prefixScript(), script, error)) << error;
    Prefix prefix(std::move(script));
    // Keeps this trial run away from SCORE.DAT, so that the real run starts in a directory without
    // one.
    prefix.game.scoreFile = (dir.path() / "unused.dat").string();
    prefix.fe.stopAt(kRoundUnderWay);
    // Reaching the stop time ends the run by an exception, which leaves the game as it stood at 14
    // s, ready to be read.
    EXPECT_THROW(runProgram(prefix.game), QuitRequest);
    const Game& g = prefix.game;
    ASSERT_GT(g.timeLeft, 0);
    ASSERT_LT(g.timeLeft, g.timeLimit) << "the round had not begun";
    keys = solve(g);
    ASSERT_FALSE(keys.empty()) << "no way from the entrance to the exit";
    // The route is typed at ten keys a second: 50 keys take 5 s, so more than 7 s must be left on
    // the clock.
    ASSERT_LT(0.1 * static_cast<double>(keys.size()), g.timeLeft - 2) << "path too long";
  }

  std::ostringstream script;
  script << prefixScript();
  // The first key comes just after the moment at which the maze was read. With 50 keys they run
  // from 14.1 to 19.0 and t ends at 19.1.
  double t = kRoundUnderWay + 0.1;
  for (const std::string& key : keys) {
    script << t << " key " << key << "\n";
    t += 0.1;
  }
  const fs::path& d = dir.path();
  // A time with a plus sign counts from the line before it. The keys decline another game, enter
  // the name, then leave the hall of fame and the credits.
  script << t + 1 << " shot " << (d / "results.png").string() << "\n"
         << "+0 dump " << (d / "results.txt").string() << "\n"
         << "+0.5 key n\n"
         << "+2 shot " << (d / "name_entry.png").string() << "\n"
         << "+0 type Tester\n"
         << "+0.5 key enter\n"
         << "+1 shot " << (d / "hall_of_fame.png").string() << "\n"
         << "+0 dump " << (d / "hall_of_fame.txt").string() << "\n"
         << "+0.5 key x\n"
         << "+1 shot " << (d / "credits.png").string() << "\n"
         << "+0 dump " << (d / "credits.txt").string() << "\n"
         << "+0.5 key x\n";
  ASSERT_EQ(dir.run(script.str(), kSeed), 0) << readBytes(d / "err.txt");

  const std::string outcome = dumpRow(d / "results.txt", 10);
  int margin = 0;
  // The blank that opens the format skips the row's indent, and a result of 1 means that the
  // number was read.
  ASSERT_EQ(std::sscanf(outcome.c_str(), " Player 1 wins maze by %d seconds!", &margin), 1)
      << outcome;
  // A hundred points for each second of the margin: 42 seconds give 4200.
  const int points = 100 * margin;
  EXPECT_EQ(dumpRow(d / "results.txt", 22), "          Play again? (Y/N)");
  // Adding 1000 and dropping the first digit keeps the zeros after the comma: 4050 gives "4," and
  // "1050" without its 1, so "4,050".
  std::string shown = points >= 1000 ? std::to_string(points / 1000) + "," +
                                           std::to_string(points % 1000 + 1000).substr(1)
                                     : std::to_string(points);
  // Right-aligns the score in six columns, so "4,200" gets one blank. The text must not be longer
  // than that, which holds up to 99,999 points.
  shown.insert(0, 6 - shown.size(), ' ');
  EXPECT_EQ(dumpRow(d / "hall_of_fame.txt", 7),
            std::string(21, ' ') + "Tester            -   " + shown);
  // The new entry goes on top of the ten default ones and pushes the last of them out, so Player-1
  // to Player-9 remain.
  std::string expected = "\"Tester\"," + std::to_string(points);
  for (int k = 1; k <= 9; ++k) expected += ",\"Player-" + std::to_string(k) + "\",0";
  EXPECT_EQ(readBytes(d / "SCORE.DAT"), expected + "\r\n");
  EXPECT_FALSE(fs::exists(d / "SCORE.DAT.tmp"));
  EXPECT_NE(readBytes(d / "credits.txt").find("Goodbye from the Quorv-2 team"), std::string::npos);
}

TEST(ResultsEndToEnd, NobodyQualifyingLeavesScoreDatByteForByte) {
  RunDir dir;
  const fs::path& d = dir.path();
  std::string table;
  // Ten entries falling from 29,900 to 29,000, a full table that a player who does not finish
  // cannot enter.
  for (int k = 1; k <= 10; ++k) {
    table += std::string(k > 1 ? "," : "") + "\"Champion " + std::to_string(k) + "\"," +
             std::to_string(30000 - 100 * k);
  }
  table += "\r\n";
  writeBytes(d / "SCORE.DAT", table);

  // Nobody moves: the round runs out of time about a minute after it began.
  std::ostringstream script;
  script << prefixScript() << "80 dump " << (d / "results.txt").string() << "\n"
         << "+0.5 key n\n"
         << "+1 shot " << (d / "hall_of_fame.png").string() << "\n"
         << "+0 dump " << (d / "hall_of_fame.txt").string() << "\n"
         << "+0.5 key x\n"
         << "+1 key x\n";
  ASSERT_EQ(dir.run(script.str(), kSeed), 0) << readBytes(d / "err.txt");
  EXPECT_EQ(dumpRow(d / "results.txt", 6), "    Player 1 did not finish!");
  EXPECT_EQ(dumpRow(d / "hall_of_fame.txt", 7),
            std::string(21, ' ') + "Champion 1        -   29,900");
  EXPECT_EQ(dumpRow(d / "hall_of_fame.txt", 18),
            std::string(21, ' ') + "No One Wins this Maze Set.");
  // No name is asked for, so the x that follows leaves the hall of fame instead of being typed
  // into a name.
  EXPECT_EQ(dumpRow(d / "hall_of_fame.txt", 22).find("Enter Your Name"), std::string::npos);
  EXPECT_EQ(readBytes(d / "SCORE.DAT"), table);
}

TEST(ResultsEndToEnd, AnUnreadableScoreFileEndsTheRunWithAMessageAndStaysAsItWas) {
  RunDir dir;
  const fs::path& d = dir.path();
  // The second entry has a word where its score should be, so the table cannot be read as a whole.
  const std::string broken = "\"Ann\",12,\"Bo\",lots\r\n";
  writeBytes(d / "SCORE.DAT", broken);
  std::ostringstream script;
  script << prefixScript() << "80 key n\n"
         << "+1 dump " << (d / "message.txt").string() << "\n"
         << "+0.5 key x\n";
  // The failure has to show in three places: the exit status, the error output and the screen. The
  // file itself must not be replaced by a default table.
  EXPECT_EQ(dir.run(script.str(), kSeed), 1);
  EXPECT_NE(readBytes(d / "err.txt").find("SCORE.DAT"), std::string::npos);
  EXPECT_NE(dumpRow(d / "message.txt", 1).find("SCORE.DAT"), std::string::npos);
  EXPECT_EQ(readBytes(d / "SCORE.DAT"), broken);
}

}  // namespace
}  // namespace q2
