// Rounds played through the real program, headless: a hidden maze walked from the entrance out
// through the exit, and a game with monsters in which the player is caught and sent back. The
// maze is read from an in-process run of the same start, whose seed and clock make it the maze the
// program will generate.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"
#include "maze/maze.h"
#include "shell/shell.h"
#include "support/auto_player.h"
#include "support/run_dir.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Each test first runs the program in this process up to a chosen time, reads the maze from the
// game's state and turns the way out into timed key lines. The binary then plays the same script
// and its pictures are checked pixel by pixel against that state. This works because the two runs
// share seed, options and opening script, so they have to be changed together. The monster test
// adds a second in-process run, with the keys, to learn from the tones when the player is caught.
constexpr uint32_t kSeed = 7;

using test::readBytes;
using test::RunDir;
constexpr double kRoundUnderWay = 15;
// Seconds between two steps; the times of the shots are worked out from it, so that they fall
// between key presses.
constexpr double kKeyGap = 0.1;

std::string startScript(const char* name) {
  return readBytes(fs::path(Q2_TEST_DATA_DIR) / "round" / name);
}

// Rows count from 1. Trailing blanks stay on, so callers look for a prefix or a piece of the row
// instead of comparing all of it.
std::string dumpRow(const fs::path& dump, int row) {
  std::istringstream in(readBytes(dump));
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  return line;
}

// Notes when each tone reached the speaker.
class ToneLog : public HeadlessFrontend {
 public:
  using HeadlessFrontend::HeadlessFrontend;
  std::vector<std::pair<double, Tone>> taken;
  // The time is noted before the tone is passed on; the base class still gets it, so the run goes
  // on as it would without the log.
  void playTone(const Tone& tone) override {
    taken.emplace_back(now(), tone);
    HeadlessFrontend::playTone(tone);
  }
};

// The program in this process, on the same seed and clock as the binary, until `stopTime`.
struct InProcess {
  // Built in this order, since the console takes the front end and the game takes the console.
  ToneLog fe;
  Console con;
  Game game;
  // The constructor does the whole run: once it returns, the game stands as it was at stopTime and
  // the tones up to then are logged.
  InProcess(const std::string& text, double stopTime)
      : fe(parse(text), HeadlessOptions{12 * 3600.0, 0, false}),
        con(fe, ConsoleOptions{Display::Ega, kSeed, false}),
        game(con) {
    game.scoreFile = (fs::temp_directory_path() / "q2round-unused.dat").string();
    fe.stopAt(stopTime);
    EXPECT_THROW(runProgram(game), QuitRequest);
  }
  // Static because it runs in the initializer list, before any member exists. It uses EXPECT
  // because gtest's ASSERT macros need a function that returns void.
  static Script parse(const std::string& text) {
    Script script;
    std::string error;
    EXPECT_TRUE(Script::parse(text, script, error)) << error;
    return script;
  }
};

struct Cell {
  int x, y;
  // Orders by x, then y; std::set needs this to store cells and to find them again.
  bool operator<(const Cell& o) const { return std::pair(x, y) < std::pair(o.x, o.y); }
};

struct Walk {
  std::vector<Cell> cells;        // from the entrance to the exit
  std::vector<std::string> keys;  // one per step, and the last one out through the opening
};

constexpr const char* kKeyNames[5] = {"", "up", "down", "left", "right"};

// A cell is noted before its step is taken, so cells[i] is where the player stands when keys[i] is
// pressed. The position after the last step lies outside the maze and is not kept.
Walk solve(const Game& g) {
  Walk walk;
  Cell at{g.entranceX, g.entranceY};
  for (const int d : test::wayOut(g)) {
    walk.cells.push_back(at);
    walk.keys.push_back(kKeyNames[d]);
    int dx = 0, dy = 0;
    directionDelta(d, dx, dy);
    at = {at.x + dx, at.y + dy};
  }
  return walk;
}

// Each time is worked out from the index, so rounding does not add up: from 15.1, the third key
// comes at 15.300.
std::string keyLines(const std::vector<std::string>& keys, double start) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3);
  for (size_t i = 0; i < keys.size(); ++i) {
    out << start + kKeyGap * static_cast<double>(i) << " key " << keys[i] << "\n";
  }
  return out.str();
}

class Png {
 public:
  // Asks for three channels whatever the file holds, so a pixel is always three bytes. If loading
  // fails, pixels_ stays empty and loaded() tells so; check it before calling at().
  explicit Png(const fs::path& path) {
    unsigned char* data = stbi_load(path.string().c_str(), &width_, &height_, nullptr, 3);
    if (data) {
      pixels_.assign(data, data + static_cast<size_t>(width_ * height_ * 3));
      stbi_image_free(data);
    }
  }
  bool loaded() const { return !pixels_.empty(); }
  // The colour at a pixel of the 320 x 200 screen, whatever the shot's scale.
  uint32_t at(int x, int y) const {
    // Scales screen coordinates to the picture: in a 640 x 400 shot, (2, 100) is read at (4, 200).
    const int px = x * width_ / 320;
    const int py = y * height_ / 200;
    const size_t i = static_cast<size_t>((py * width_ + px) * 3);
    return (pixels_[i] << 16) | (pixels_[i + 1] << 8) | pixels_[i + 2];
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> pixels_;
};

TEST(RoundEndToEnd, HiddenMazeUncoveredAlongTheWayToTheExit) {
  const std::string start = startScript("hidden_one_player.txt");
  Walk walk;
  int16_t originX = 0, originY = 0, width = 0, height = 0;
  // Stays alive to the end of the test, because g points into it and the walls are compared with
  // its maze after the binary has run.
  InProcess before(start, kRoundUnderWay);
  const Game* g = &before.game;
  ASSERT_EQ(g->visibleMazes, kFalse);
  ASSERT_LT(g->timeLeft, g->timeLimit) << "the round had not begun";
  walk = solve(*g);
  ASSERT_GT(walk.keys.size(), 4u) << "no way from the entrance to the exit";
  originX = g->mazeOriginX;
  originY = g->mazeOriginY;
  width = g->mazeWidth;
  height = g->mazeHeight;

  RunDir dir;
  const double first = kRoundUnderWay + 0.1;
  const size_t half = walk.keys.size() / 2;
  // Half a gap before the key numbered half: with 40 keys that is 17.05, between the presses at
  // 17.0 and 17.1, so 20 steps are done and the player stands on cells[20].
  const double halfway = first + kKeyGap * static_cast<double>(half) - kKeyGap / 2;
  // One gap after the last key, 19.1 for 40 keys. The shot at the exit is due 1.5 gaps earlier, at
  // 18.95, when one step is still to come.
  const double out = first + kKeyGap * static_cast<double>(walk.keys.size());
  std::ostringstream script;
  script << start << keyLines(walk.keys, first) << std::fixed << std::setprecision(3) << halfway
         << " shot halfway.png\n"
         << out - kKeyGap * 1.5 << " shot at_exit.png\n"
         << out + 1 << " dump results.txt\n"
         << "+0 shot results.png\n";
  ASSERT_EQ(dir.run(script.str(), kSeed), 0) << readBytes(dir / "err.txt");

  // rfind at position 0 tests for a prefix, as the time that follows is not fixed here.
  EXPECT_EQ(dumpRow(dir / "results.txt", 6).rfind("    Player 1 finished in", 0), 0u)
      << dumpRow(dir / "results.txt", 6);

  // Halfway, the walked cells and their neighbours are drawn; cells further off are not, except
  // the border ring that a hidden maze shows from the start.
  const Png shot(dir / "halfway.png");
  ASSERT_TRUE(shot.loaded());
  // The wall colour comes from the corner of cell (1, 1), which is on the ring, and the background
  // from the margin at the left. Were the two equal, the checks below would prove nothing.
  const uint32_t wall = shot.at(originX + 8, originY + 8);
  const uint32_t background = shot.at(2, 100);
  ASSERT_NE(wall, background);
  std::set<Cell> shown;
  for (int x = 1; x <= width; ++x) shown.insert({{x, 1}, {x, height}});
  for (int y = 1; y <= height; ++y) shown.insert({{1, y}, {width, y}});
  // Each step uncovers around the cell it reaches; the entrance is on the ring.
  for (size_t i = 1; i <= half; ++i) {
    const Cell c = walk.cells[i];
    for (const Cell n :
         {c, Cell{c.x - 1, c.y}, Cell{c.x + 1, c.y}, Cell{c.x, c.y - 1}, Cell{c.x, c.y + 1}}) {
      if (insideMaze(*g, n.x, n.y)) shown.insert(n);
    }
  }
  // Cells are 8 pixels wide and neighbours share the line between them. With the origin at 0, cell
  // (2, 3) starts at (16, 24), its upper side is read at (20, 24) and its lower one at (20, 32).
  auto sideMiddle = [&](Cell c, int d) {
    const int px = 8 * c.x + originX;
    const int py = 8 * c.y + originY;
    switch (d) {
      case kUp:
        return shot.at(px + 4, py);
      case kDown:
        return shot.at(px + 4, py + 8);
      case kLeft:
        return shot.at(px, py + 4);
      default:
        return shot.at(px + 8, py + 4);
    }
  };
  int hiddenChecked = 0;
  for (int y = 1; y <= height; ++y) {
    for (int x = 1; x <= width; ++x) {
      const Cell c{x, y};
      const MazeCell& m = g->maze(x, y);
      const int16_t walls[5] = {0, m.up, m.down, m.left, m.right};
      for (int d = kUp; d <= kRight; ++d) {
        int dx = 0, dy = 0;
        directionDelta(d, dx, dy);
        const Cell n{x + dx, y + dy};
        // A wall belongs to the cells on both sides of it, so it is drawn as soon as either of
        // them is shown.
        const bool drawn = shown.count(c) || (insideMaze(*g, n.x, n.y) && shown.count(n));
        if (drawn && walls[d] == 1) {
          EXPECT_EQ(sideMiddle(c, d), wall) << "cell " << x << "," << y << " side " << d;
        }
        // Here open sides count as well as walls: nothing at all may be drawn between two hidden
        // cells.
        if (!drawn) {
          EXPECT_EQ(sideMiddle(c, d), background) << "cell " << x << "," << y << " side " << d;
          ++hiddenChecked;
        }
      }
    }
  }
  // Guards against a route that uncovers the whole maze, which would let the loop pass without
  // testing a hidden side.
  EXPECT_GT(hiddenChecked, 0) << "the walk left nothing hidden to check";
}

TEST(RoundEndToEnd, CaughtPlayerIsSentBackToTheEntrance) {
  const std::string start = startScript("monsters_one_player.txt");
  std::vector<std::string> keys;
  {
    InProcess before(start, kRoundUnderWay);
    ASSERT_EQ(before.game.numMonsters, 20);
    ASSERT_LT(before.game.timeLeft, before.game.timeLimit) << "the round had not begun";
    keys = solve(before.game).keys;
    ASSERT_FALSE(keys.empty());
  }
  const double first = kRoundUnderWay + 0.1;
  // The route ignores the monsters, so whether they catch the player on it is found out by playing
  // it below.
  const std::string walking = start + keyLines(keys, first);
  const double walkEnd = first + kKeyGap * static_cast<double>(keys.size());

  // The catch tune's notes lie below 60 Hz; the finish tune's above 170 Hz.
  double caughtAt = -1;
  int16_t entranceX = 0, entranceY = 0, originX = 0, originY = 0;
  {
    InProcess play(walking, walkEnd + 1);
    for (const auto& [at, tone] : play.fe.taken) {
      // Tones from before the round are skipped, and the loop stops at the first catch.
      if (tone.channel == 1 && tone.hertz < 60 && at > kRoundUnderWay) {
        caughtAt = at;
        break;
      }
    }
    // Copied out because play is gone at the end of this block.
    entranceX = play.game.entranceX;
    entranceY = play.game.entranceY;
    originX = play.game.mazeOriginX;
    originY = play.game.mazeOriginY;
  }
  ASSERT_GT(caughtAt, 0) << "no monster caught the player on the way";

  RunDir dir;
  std::ostringstream script;
  // The shots lie 3 ms either side of the catch, so for 17.250 they are due at 17.247 and 17.253.
  // The three decimals set on the stream are needed to tell them apart.
  script << walking << std::fixed << std::setprecision(3) << caughtAt - 0.003
         << " shot before.png\n"
         << caughtAt + 0.003 << " shot caught.png\n"
         << "+0 dump caught.txt\n";
  ASSERT_EQ(dir.run(script.str(), kSeed), 0) << readBytes(dir / "err.txt");

  const Png shot(dir / "caught.png");
  ASSERT_TRUE(shot.loaded());
  // Read from the same picture, so the test does not depend on a particular colour value.
  const uint32_t playerColor = shot.at(192, 195);  // the status line's marker of player 1
  const int px = 8 * entranceX + originX;
  const int py = 8 * entranceY + originY;
  // The nine pixels around the middle of the entrance cell, px + 4 and py + 4, must all have the
  // player's colour.
  for (int y = py + 3; y <= py + 5; ++y) {
    for (int x = px + 3; x <= px + 5; ++x) EXPECT_EQ(shot.at(x, y), playerColor) << x << "," << y;
  }
  const Png earlier(dir / "before.png");
  ASSERT_TRUE(earlier.loaded());
  // Without this, a player who never moved from the entrance would pass too.
  EXPECT_NE(earlier.at(px + 4, py + 4), playerColor) << "the player had left the entrance";
  // The status line is still in place, so the catch did not end the round.
  EXPECT_EQ(dumpRow(dir / "caught.txt", 1).find("Time left:"), 2u);
}

}  // namespace
}  // namespace q2
