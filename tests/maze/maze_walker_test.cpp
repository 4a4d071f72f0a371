#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maze_rig.h"

namespace q2::test {
namespace {

// --- the probe of one run --------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  std::vector<std::array<int, 3>> carved;  // cell and the side opened by hand: carved cells
  PathRun run;
  int16_t accepted;
  int16_t length;  // after the probe, when accepted
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, AcceptsShortensOrRefuses) {
  const ProbeCase& c = GetParam();
  MazeRig rig;
  rig.useSize(5, 5, 10, 5);
  rig.closedGrid(1, 3, kLeft);
  rig.carvedRun(1, 3, kRight, 1);
  for (const auto& [x, y, side] : c.carved) setWall(rig.game, x, y, side, 0);
  PathRun run = c.run;
  int pathLength = 7;
  const auto before = gridRows(rig.game);

  EXPECT_EQ(probeRun(rig.game, run, pathLength), c.accepted);
  EXPECT_EQ(rig.game.generationFailed, kFalse);
  EXPECT_EQ(gridRows(rig.game), before);
  EXPECT_EQ(pathLength, 7);
  if (c.accepted == kTrue) {
    EXPECT_EQ(run.length, c.length);
    EXPECT_EQ(run.dir, c.run.dir);
  } else {
    // The refused direction is blocked for this cell and a different one is picked.
    EXPECT_EQ(run.blockedRight, 1);
    EXPECT_NE(run.dir, kRight);
    EXPECT_TRUE(run.x == c.run.x && run.y == c.run.y);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    ::testing::Values(
        ProbeCase{"whole", {}, makeRun(2, 3, kRight, 2), kTrue, 2},
        ProbeCase{"atTheBorder", {}, makeRun(2, 3, kRight, 5), kTrue, 3},
        ProbeCase{"beforeACarvedCell", {{5, 3, kDown}}, makeRun(2, 3, kRight, 4), kTrue, 2},
        ProbeCase{"firstCellCarved", {{3, 3, kDown}}, makeRun(2, 3, kRight, 2), kFalse, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// When the last free direction of a cell is refused the walker gives back the run that led
// there: every wall it opened is closed again and its cells are drawn closed.
TEST(BackingUp, RestoresTheGridAndTheScreen) {
  MazeRig rig;
  rig.useSize(5, 5, 10, 5);
  rig.closedGrid(1, 3, kLeft);
  setWall(rig.game, 5, 3, kDown, 0);
  rig.con.clearScreen();
  drawMaze(rig.game);
  const auto gridBefore = gridRows(rig.game);
  const auto screenBefore = rig.pixels();

  rig.carvedRun(1, 3, kRight, 3);
  for (int x = 2; x <= 4; ++x) drawCell(rig.game, rig.game.maze(x, 3), x, 3, rig.game.wallColor);
  ASSERT_NE(rig.pixels(), screenBefore);

  PathRun stuck = makeRun(4, 3, kRight, 1);
  stuck.blockedUp = stuck.blockedDown = stuck.blockedLeft = 1;
  int pathLength = 3;
  EXPECT_EQ(probeRun(rig.game, stuck, pathLength), kFalse);

  EXPECT_EQ(gridRows(rig.game), gridBefore);
  EXPECT_EQ(rig.pixels(), screenBefore);
  EXPECT_EQ(rig.game.pathTop, 1);
  EXPECT_EQ(pathLength, 0);
  EXPECT_TRUE(stuck.x == 1 && stuck.y == 3);
  EXPECT_EQ(stuck.blockedRight, 1);
  EXPECT_TRUE(stuck.dir == kUp || stuck.dir == kDown);
  EXPECT_EQ(rig.game.generationFailed, kFalse);
}

TEST(BackingUp, BelowTheFirstRunFailsWithoutTouchingAnything) {
  MazeRig rig;
  rig.useSize(5, 5, 10, 5);
  rig.closedGrid(1, 3, kLeft);
  PathRun stuck = makeRun(1, 3, kNoDirection, 1);
  stuck.blockedUp = stuck.blockedDown = stuck.blockedLeft = stuck.blockedRight = 1;
  const PathRun copy = stuck;
  int pathLength = 0;
  const auto grid = gridRows(rig.game);
  EXPECT_EQ(probeRun(rig.game, stuck, pathLength), kFalse);
  EXPECT_EQ(rig.game.generationFailed, kTrue);
  EXPECT_EQ(rig.game.pathTop, 1);
  EXPECT_EQ(gridRows(rig.game), grid);
  EXPECT_TRUE(stuck.x == copy.x && stuck.dir == copy.dir && stuck.length == copy.length);
}

// --- where a run ends ---------------------------------------------------------------------------

// A path from the entrance (1,4): right to (2,4), up to (2,2), right to (3,2); the next run goes
// down from (3,2) to (3,3). Cells (1,2) and (1,3) are carved by hand so that the walk back has
// carved cells beside it.
struct EndCase {
  const char* name;
  std::vector<std::array<int, 3>> carved;
  PathRun run;
  int16_t refused;
  int16_t failed;
};

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, WalksBackToTheTouchedCell) {
  const EndCase& c = GetParam();
  MazeRig rig;
  rig.useSize(5, 5, 10, 5);
  rig.closedGrid(1, 4, kLeft);
  rig.carvedRun(1, 4, kRight, 1);
  rig.carvedRun(2, 4, kUp, 2);
  rig.carvedRun(2, 2, kRight, 1);
  setWall(rig.game, 1, 2, kDown, 0);
  for (const auto& [x, y, side] : c.carved) setWall(rig.game, x, y, side, 0);
  std::vector<std::string> records;
  for (int i = 1; i <= rig.game.pathStack.hi(); ++i) {
    const PathRun& r = rig.game.pathStack[i];
    records.push_back(std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                      std::to_string(r.dir) + "," + std::to_string(r.length));
  }
  PathRun run = c.run;

  EXPECT_EQ(checkRunEnd(rig.game, run), c.refused);
  EXPECT_EQ(rig.game.generationFailed, c.failed);
  EXPECT_EQ(rig.game.pathTop, 4);
  for (int i = 1; i <= rig.game.pathStack.hi(); ++i) {
    const PathRun& r = rig.game.pathStack[i];
    ASSERT_EQ(records[static_cast<size_t>(i - 1)], std::to_string(r.x) + "," + std::to_string(r.y) +
                                                       "," + std::to_string(r.dir) + "," +
                                                       std::to_string(r.length));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEnd,
    ::testing::Values(
        // (2,4) is touched and met on the walk back; (3,1) keeps (3,2) from looking cut off.
        EndCase{"meetsTheTouchedCell", {{3, 1, kRight}}, makeRun(3, 2, kDown, 1), kFalse, kFalse},
        // (3,2) has untouched cells above and below: the run would close off a region.
        EndCase{"cutsOffARegion", {}, makeRun(3, 2, kDown, 1), kTrue, kFalse},
        // (4,4) is the last touched cell and lies off the path: the walk runs out of runs.
        EndCase{"runsOutOfRuns",
                {{3, 1, kRight}, {4, 4, kRight}},
                makeRun(3, 2, kDown, 1),
                kFalse,
                kTrue},
        // Nothing carved around (4,2): no walk at all, though (4,2) would look cut off.
        EndCase{"touchesNothing", {}, makeRun(3, 2, kRight, 1), kFalse, kFalse}),
    [](const auto& test) { return std::string(test.param.name); });

// --- choosing a run
// -------------------------------------------------------------------------------

TEST(ChooseRun, NeverPicksABlockedOrCarvedOrOutwardDirection) {
  MazeRig rig;
  rig.useSize(5, 5, 10, 4);
  rig.closedGrid(1, 1, kUp);
  setWall(rig.game, 1, 2, kDown, 0);  // (1,2) carved: down from (1,1) is closed to runs
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    rig.con.randomize(seed);
    PathRun run = makeRun(1, 1, 0, 0);
    chooseRun(rig.game, run);
    EXPECT_EQ(run.dir, kRight);
    EXPECT_TRUE(run.blockedUp == 1 && run.blockedDown == 1 && run.blockedLeft == 1);
    EXPECT_GE(run.length, 1);
    EXPECT_LE(run.length, 4);
  }
  PathRun boxed = makeRun(1, 1, 0, 0);
  boxed.blockedRight = 1;
  chooseRun(rig.game, boxed);
  EXPECT_EQ(boxed.dir, kNoDirection);
  EXPECT_EQ(boxed.length, 1);
}

// --- whole attempts on small grids -------------------------------------------------------------

// One-row and one-column grids leave the walker a single way: the exit lands on the first cell
// far enough along and opens the side that comes first in the order down, up, right, left.
struct CornerCase {
  const char* name;
  int width, height, entranceX, entranceY, entranceSide;
  int exitX, exitY, openSide;  // exitX 0: anywhere along the row
};

class CornerExit : public ::testing::TestWithParam<CornerCase> {};

TEST_P(CornerExit, OpensTheFirstSideInOrder) {
  const CornerCase& c = GetParam();
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    MazeRig rig;
    rig.useSize(c.width, c.height, 2, 3);
    rig.closedGrid(c.entranceX, c.entranceY, c.entranceSide);
    rig.con.randomize(seed);
    ASSERT_EQ(buildMainPath(rig.game), kTrue);
    ASSERT_TRUE((c.exitX == 0 || rig.game.exitX == c.exitX) && rig.game.exitY == c.exitY);
    const int exitX = rig.game.exitX;
    const MazeCell& e = rig.game.maze(exitX, c.exitY);
    const int16_t sides[4] = {e.up, e.down, e.left, e.right};
    for (int d = kUp; d <= kRight; ++d) {
      const bool inner = (d == kUp && c.exitY > 1) || (d == kDown && c.exitY < c.height) ||
                         (d == kLeft && exitX > 1) || (d == kRight && exitX < c.width);
      if (!inner) {
        EXPECT_EQ(sides[d - 1], d == c.openSide ? 0 : 1) << "side " << d;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CornerExit,
    ::testing::Values(CornerCase{"bottomRightOfARow", 3, 1, 1, 1, kLeft, 3, 1, kDown},
                      CornerCase{"topOfAColumn", 1, 3, 1, 3, kDown, 1, 1, kUp},
                      CornerCase{"downBeforeUpInARow", 4, 1, 1, 1, kUp, 0, 1, kDown}),
    [](const auto& test) { return std::string(test.param.name); });

// Each way an attempt can fail ends in 0 (with generationFailed set, except for the time limit),
// and nothing crashes.
enum class Failure { TimeLimit, TimeLimitOverMidnight, FullStack, StackFault, NoWayBack };

class FailedAttempt : public ::testing::TestWithParam<Failure> {};

TEST_P(FailedAttempt, ReturnsZero) {
  const Failure f = GetParam();
  MazeRig rig(1, f == Failure::TimeLimitOverMidnight ? 86400.0 - 3 : 12 * 3600.0);
  rig.con.randomize(77);
  switch (f) {
    case Failure::TimeLimit:
    case Failure::TimeLimitOverMidnight:
      // Far too long a path to carve at the carving pace.
      rig.useSize(100, 100, 3000, 3);
      rig.closedGrid(1, 50, kLeft);
      rig.game.paceCarving = true;
      break;
    case Failure::FullStack:
      rig.closedGrid(1, 10, kLeft);
      rig.game.pathTop = static_cast<int16_t>(10 * rig.game.minPathLength);
      break;
    case Failure::StackFault:
      rig.closedGrid(1, 10, kLeft);
      rig.game.pathStack.create(1, 3);
      break;
    case Failure::NoWayBack:
      // A single row: the walker reaches the far end too short, backs up run by run, and at
      // the entrance has nowhere left to go.
      rig.useSize(6, 1, 100, 3);
      rig.closedGrid(1, 1, kLeft);
      break;
  }
  const double start = rig.con.now();
  EXPECT_EQ(buildMainPath(rig.game), kFalse);
  const double took = rig.con.now() - start;
  const bool timed = f == Failure::TimeLimit || f == Failure::TimeLimitOverMidnight;
  EXPECT_EQ(rig.game.generationFailed, timed ? kFalse : kTrue);
  if (timed) {
    EXPECT_GT(took, 8.0 - 0.06);
    EXPECT_LT(took, 8.3);
  }
  if (f == Failure::NoWayBack) {
    EXPECT_EQ(rig.game.pathTop, 1);
    MazeRig fresh;
    fresh.useSize(6, 1, 100, 3);
    fresh.closedGrid(1, 1, kLeft);
    EXPECT_EQ(gridRows(rig.game), gridRows(fresh.game));
  }
}

std::string failureName(const ::testing::TestParamInfo<Failure>& info) {
  static const char* const kNames[] = {"timeLimit", "timeLimitOverMidnight", "fullStack",
                                       "stackFault", "noWayBack"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailedAttempt,
                         ::testing::Values(Failure::TimeLimit, Failure::TimeLimitOverMidnight,
                                           Failure::FullStack, Failure::StackFault,
                                           Failure::NoWayBack),
                         failureName);

}  // namespace
}  // namespace q2::test
