/*
 * Runs the whole generator on a headless rig and checks what it leaves behind in Game: the grid,
 * the outer openings, the path stack and the screen. Four expect helpers take a finished Game and
 * check one property apiece; both the seed sweep and the trouble tests pass their mazes through
 * all four. Two seeded mazes are also compared with text files, and the hold is measured on the
 * rig's own clock. The tests seed the console's random numbers before generating, so a failing
 * maze can be made again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "maze_rig.h"

namespace q2::test {
namespace {

bool openTowards(const Game& g, int x, int y, int dir) {
  const MazeCell& c = g.maze(x, y);
  switch (dir) {
    case kUp:
      return c.up == 0;
    case kDown:
      return c.down == 0;
    case kLeft:
      return c.left == 0;
    default:
      return c.right == 0;
  }
}

// Collects the open border sides as (x, y, side), so a corner cell can count twice. Exactly two
// may be open, one for the exit and one for the entrance. An ASSERT here leaves only this helper,
// and the calling test goes on.
void expectOuterOpenings(const Game& g) {
  const int w = g.mazeWidth;
  const int h = g.mazeHeight;
  std::set<std::tuple<int, int, int>> open;
  for (int x = 1; x <= w; ++x) {
    if (g.maze(x, 1).up == 0) open.insert({x, 1, kUp});
    if (g.maze(x, h).down == 0) open.insert({x, h, kDown});
  }
  for (int y = 1; y <= h; ++y) {
    if (g.maze(1, y).left == 0) open.insert({1, y, kLeft});
    if (g.maze(w, y).right == 0) open.insert({w, y, kRight});
  }
  // A corner exit lies on two borders, so the order matters: in a 5 x 4 maze the exit (5,4) must
  // open down, not right.
  const int exitSide = g.exitY == h ? kDown : g.exitY == 1 ? kUp : g.exitX == w ? kRight : kLeft;
  ASSERT_EQ(open.size(), 2u);
  EXPECT_TRUE(open.count({g.exitX, g.exitY, exitSide})) << "exit " << g.exitX << "," << g.exitY;
  int atEntrance = 0;
  // A count of 2 would mean that entrance and exit share one cell.
  for (const auto& [x, y, side] : open) atEntrance += x == g.entranceX && y == g.entranceY;
  EXPECT_EQ(atEntrance, 1) << "entrance " << g.entranceX << "," << g.entranceY;
}

void expectSoundCells(const Game& g) {
  for (int y = 1; y <= g.mazeHeight; ++y) {
    for (int x = 1; x <= g.mazeWidth; ++x) {
      const MazeCell& c = g.maze(x, y);
      for (int16_t f : {c.up, c.down, c.left, c.right}) {
        ASSERT_TRUE(f == 0 || f == 1) << "cell " << x << "," << y;
      }
      ASSERT_LE(countWalls(g, x, y), 3) << "untouched cell " << x << "," << y;
      if (x < g.mazeWidth) {
        // A wall between two cells is stored in both of them, and the two copies must agree.
        ASSERT_EQ(c.right, g.maze(x + 1, y).left) << "cell " << x << "," << y;
      }
      if (y < g.mazeHeight) {
        ASSERT_EQ(c.down, g.maze(x, y + 1).up) << "cell " << x << "," << y;
      }
    }
  }
}

// Floods the maze from the entrance through open sides, then requires that no cell was missed.
void expectAllReachable(const Game& g) {
  const int w = g.mazeWidth;
  // One spare row and column let the 1-based coordinates index directly: with w = 5, cell (2,3) is
  // at 3 * 6 + 2 = 20.
  std::vector<bool> seen(static_cast<size_t>((w + 1) * (g.mazeHeight + 1)), false);
  std::queue<std::pair<int, int>> todo;
  auto visit = [&](int x, int y) {
    // The inside test must come first, as it keeps outside cells from indexing seen.
    if (!insideMaze(g, x, y) || seen[static_cast<size_t>(y * (w + 1) + x)]) return;
    seen[static_cast<size_t>(y * (w + 1) + x)] = true;
    todo.push({x, y});
  };
  visit(g.entranceX, g.entranceY);
  while (!todo.empty()) {
    const auto [x, y] = todo.front();
    todo.pop();
    for (int d = kUp; d <= kRight; ++d) {
      int dx = 0;
      int dy = 0;
      directionDelta(d, dx, dy);
      // The entrance and exit open to the outside, so an open side alone does not promise a
      // neighbour.
      if (insideMaze(g, x + dx, y + dy) && openTowards(g, x, y, d)) visit(x + dx, y + dy);
    }
  }
  for (int y = 1; y <= g.mazeHeight; ++y) {
    for (int x = 1; x <= w; ++x) {
      ASSERT_TRUE(seen[static_cast<size_t>(y * (w + 1) + x)]) << "unreachable " << x << "," << y;
    }
  }
}

// Replays the stacked runs from the entrance: they must join end to end, cross only open sides and
// finish at the exit. Record 1 is an all-zero base, so the runs start at 2.
void expectMainPathOnStack(const Game& g) {
  const PathRun& bottom = g.pathStack[1];
  EXPECT_TRUE(bottom.x == 0 && bottom.y == 0 && bottom.dir == 0 && bottom.length == 0 &&
              bottom.blockedUp == 0 && bottom.blockedDown == 0 && bottom.blockedLeft == 0 &&
              bottom.blockedRight == 0);
  ASSERT_GE(g.pathTop, 2);
  ASSERT_LE(g.pathTop, 10 * g.minPathLength);
  int x = g.entranceX;
  int y = g.entranceY;
  int cells = 0;
  // The entrance is entered beforehand, so a path that returns to it is caught too.
  std::set<std::pair<int, int>> onPath{{x, y}};
  for (int i = 2; i <= g.pathTop; ++i) {
    const PathRun& r = g.pathStack[i];
    ASSERT_TRUE(r.x == x && r.y == y)
        << "run " << i << " does not start where run " << i - 1 << " ended";
    int dx = 0;
    int dy = 0;
    directionDelta(r.dir, dx, dy);
    ASSERT_NE(dx + dy, 0) << "run " << i;
    for (int k = 0; k < r.length; ++k) {
      ASSERT_TRUE(openTowards(g, x, y, r.dir)) << "run " << i << " closed at " << x << "," << y;
      x += dx;
      y += dy;
      ASSERT_TRUE(onPath.insert({x, y}).second) << "path enters " << x << "," << y << " twice";
    }
    cells += r.length;
  }
  EXPECT_TRUE(x == g.exitX && y == g.exitY) << "path ends at " << x << "," << y;
  // This counts steps, not cells: runs of 3 and 2 give 5, though the path covers 6 cells.
  EXPECT_GE(cells, g.minPathLength);
}

class GeneratedMazes : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(GeneratedMazes, AreSoundOverManySeeds) {
  const auto [difficulty, visible] = GetParam();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    MazeRig rig(difficulty);
    rig.game.visibleMazes = visible ? kTrue : kFalse;
    rig.con.randomize(seed);
    generateMaze(rig.game);
    expectOuterOpenings(rig.game);
    expectSoundCells(rig.game);
    expectAllReachable(rig.game);
    expectMainPathOnStack(rig.game);
    for (int col = 11; col <= 30; ++col) ASSERT_EQ(rig.con.screen().charAt(2, col), ' ');
    EXPECT_EQ(rig.con.screen().foreground(), 14);
    // The corner pixel serves as the background, so the check holds whatever its colour. Visible
    // mazes must leave the screen clear as well.
    const int bg = rig.con.screen().pixel(0, 0);
    for (int py = 0; py < 200; ++py) {
      for (int px = 0; px < 320; ++px) {
        ASSERT_EQ(rig.con.screen().pixel(px, py), bg) << "screen not clear at " << px << "," << py;
      }
    }
  }
}

// Range leaves out its end, so difficulties 1 to 9, visible and hidden, make 18 instances of 40
// seeds: 720 mazes.
INSTANTIATE_TEST_SUITE_P(AllDifficulties, GeneratedMazes,
                         ::testing::Combine(::testing::Range(1, 10), ::testing::Bool()),
                         [](const auto& test) {
                           return "difficulty" + std::to_string(std::get<0>(test.param)) +
                                  (std::get<1>(test.param) ? "Visible" : "Hidden");
                         });

// A seed and the maze it must give. Q2_UPDATE_GOLDEN=1 rewrites the expected files.
std::string describeMaze(const Game& g) {
  std::ostringstream out;
  // The three header lines are part of the format: the comparison below subtracts them to turn a
  // line number into a maze row.
  out << "entrance " << g.entranceX << " " << g.entranceY << "\n";
  out << "exit " << g.exitX << " " << g.exitY << "\n";
  out << "runs";
  for (int i = 2; i <= g.pathTop; ++i) {
    const PathRun& r = g.pathStack[i];
    out << " " << r.x << "," << r.y << "," << r.dir << "," << r.length;
  }
  out << "\n";
  for (const std::string& row : gridRows(g)) out << row << "\n";
  return out.str();
}

struct Fixture {
  int difficulty;
  uint32_t seed;
  const char* file;
};

class SeededMaze : public ::testing::TestWithParam<Fixture> {};

TEST_P(SeededMaze, MatchesItsExpectedFile) {
  const Fixture& f = GetParam();
  MazeRig rig(f.difficulty);
  rig.con.randomize(f.seed);
  generateMaze(rig.game);
  const std::string actual = describeMaze(rig.game);
  const std::string path = std::string(Q2_TEST_DATA_DIR) + "/expected/" + f.file;
  // In this mode the test passes without comparing anything.
  if (std::getenv("Q2_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return;
  std::ofstream(path + "-actual") << actual;
  std::istringstream e(expected.str());
  std::istringstream a(actual);
  std::string el;
  std::string al;
  // Stops at the first differing line, since FAIL returns from the test.
  for (int line = 1; std::getline(e, el) && std::getline(a, al); ++line) {
    if (el == al) continue;
    if (line <= 3) FAIL() << "line " << line << ": expected '" << el << "', got '" << al << "'";
    size_t x = 0;
    while (x < el.size() && x < al.size() && el[x] == al[x]) ++x;
    FAIL() << "first differing cell " << x + 1 << "," << line - 3 << ": expected " << el[x]
           << ", got " << (x < al.size() ? al[x] : '?') << " (see " << path << "-actual)";
  }
  // Reached when the shared lines agree but one text goes on longer.
  FAIL() << "lengths differ (see " << path << "-actual)";
}

// Tests are named by seed alone, so a second fixture with the same seed would clash.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededMaze,
                         ::testing::Values(Fixture{1, 1987, "seed1987_difficulty1.txt"},
                                           Fixture{9, 4242, "seed4242_difficulty9.txt"}),
                         [](const auto& test) { return "seed" + std::to_string(test.param.seed); });

// Something that goes wrong during carving (a fault, or the clock running past the limit)
// throws the attempt away and generation starts over: a different, sound maze, no crash.
enum class Trouble { Fault, Stall };

class TroubleDuringCarving : public ::testing::TestWithParam<Trouble> {};

// The quiet rig shows the maze this seed gives undisturbed. A different grid from the second rig
// proves that the disturbed attempt was dropped and not merely resumed.
TEST_P(TroubleDuringCarving, RestartsTheAttempt) {
  constexpr uint32_t kSeed = 31;
  MazeRig quiet(5);
  quiet.game.paceCarving = true;
  quiet.con.randomize(kSeed);
  generateMaze(quiet.game);

  MazeRig rig(5);
  // Pacing makes carving take time on the clock, so that the key at 0.05 s arrives in the middle
  // of it.
  rig.game.paceCarving = true;
  rig.con.randomize(kSeed);
  int handled = 0;
  rig.con.onKey(11, [&] {
    ++handled;
    if (GetParam() == Trouble::Fault) {
      (void)rig.game.maze(-3, 400);
    } else {
      // Nine seconds outlast the limit, which the walker tests place at about 8.
      rig.con.delay(9.0);
    }
  });
  rig.con.setKeyTrap(11, Trap::On);
  rig.fe.keyAt(0.05, "kp8");
  generateMaze(rig.game);

  EXPECT_EQ(handled, 1);
  EXPECT_NE(gridRows(rig.game), gridRows(quiet.game));
  expectOuterOpenings(rig.game);
  expectSoundCells(rig.game);
  expectAllReachable(rig.game);
  expectMainPathOnStack(rig.game);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TroubleDuringCarving,
                         ::testing::Values(Trouble::Fault, Trouble::Stall), [](const auto& test) {
                           return std::string(test.param == Trouble::Fault ? "fault" : "stall");
                         });

TEST(HoldDelay, ShortensWithDifficultyAndVanishesAtTheTop) {
  const double expected[] = {0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0, -0.1, -0.2};
  for (int d = 1; d <= 9; ++d) EXPECT_NEAR(holdDelay(d), expected[d - 1], 1e-9) << d;
  // Needs exact equality: a tiny negative result would pass the tolerance above, yet negative
  // holds do not wait, while 0 still waits for a tick.
  EXPECT_EQ(holdDelay(7), 0.0);
}

// Without pacing the hold is generation's only wait, so the time it takes is the hold: measured
// on the time of day (at least one tick at difficulty 7, nothing at 8), and ending when midnight
// falls inside it.
struct HoldCase {
  int difficulty;
  double clockAtStart;
  double atLeast;
  double atMost;
};

class Hold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(Hold, LastsAsLongAsTheDifficultySays) {
  const HoldCase& c = GetParam();
  MazeRig rig(c.difficulty, c.clockAtStart);
  rig.con.randomize(5);
  // The rig's clock must run on past midnight, or the difference would turn negative in the
  // midnight case.
  const double start = rig.con.now();
  generateMaze(rig.game);
  const double took = rig.con.now() - start;
  EXPECT_GE(took, c.atLeast);
  EXPECT_LE(took, c.atMost);
}

constexpr double kTick = 1 / 18.2;
constexpr double kNoon = 12 * 3600.0;
// Starting 0.3 s before midnight puts the middle of a 0.6 s hold on the change of day.
constexpr double kBeforeMidnight = 86400.0 - 0.3;

INSTANTIATE_TEST_SUITE_P(
    Difficulties, Hold,
    ::testing::Values(HoldCase{1, kNoon, 0.6 - kTick, 0.6 + kTick + 0.01},
                      HoldCase{6, kNoon, 0.1 - kTick, 0.1 + kTick + 0.01},
                      HoldCase{7, kNoon, 0.001, kTick + 0.01}, HoldCase{8, kNoon, 0.0, 0.0},
                      HoldCase{9, kNoon, 0.0, 0.0},
                      HoldCase{1, kBeforeMidnight, 0.6 - kTick, 0.6 + kTick + 0.01}));

}  // namespace
}  // namespace q2::test
