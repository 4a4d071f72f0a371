/*
 * Builds a maze in two stages: one winding main path from entrance to exit, then branches that
 * take in the remaining cells. buildMainPath grows the path by straight runs: chooseRun proposes
 * one, probeRun shortens it or backtracks, checkRunEnd may refuse it, and only then is it pushed
 * and carved. The runs lie on game.pathStack with pathTop as their index, and addBranches later
 * rewinds that same stack. A failed step sets game.generationFailed, which ends the attempt, and
 * generateMaze starts again from a closed grid. A cell with four walls counts as untouched.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "maze/maze.h"

namespace q2 {

namespace {

// Seconds one attempt at the main path may take before buildMainPath gives it up.
constexpr double kAttemptLimit = 8.0;
// Two display frames after each run carved or given back: a main path grows in about a second.
constexpr double kCarvingFrame = 2.0 / 60;

// 1..n, one draw of the random source (n = 0 still draws and gives 1).
int randomInt(Game& game, int n) {
  return static_cast<int>(std::floor(static_cast<double>(game.con.random()) * n)) + 1;
}

int blockedCount(const PathRun& run) {
  return run.blockedUp + run.blockedDown + run.blockedLeft + run.blockedRight;
}

int16_t blockedFlag(const PathRun& run, int dir) {
  switch (dir) {
    case kUp:
      return run.blockedUp;
    case kDown:
      return run.blockedDown;
    case kLeft:
      return run.blockedLeft;
    case kRight:
      return run.blockedRight;
    default:
      return 1;
  }
}

PathRun freshRun(int x, int y) {
  PathRun run;
  run.x = static_cast<int16_t>(x);
  run.y = static_cast<int16_t>(y);
  return run;
}

// Works on a copy with the outer sides cleared, so that the branch code sees only walls between
// two cells and leaves the border closed.
MazeCell innerWalls(const Game& game, int x, int y) {
  MazeCell c = game.maze(x, y);
  if (x == 1) c.left = 0;
  if (x == game.mazeWidth) c.right = 0;
  if (y == 1) c.up = 0;
  if (y == game.mazeHeight) c.down = 0;
  return c;
}

int closedInnerWalls(const Game& game, int x, int y) {
  const MazeCell c = innerWalls(game, x, y);
  return c.up + c.down + c.left + c.right;
}

int neighbourWalls(const Game& game, int x, int y) {
  // Outside the grid counts as four walls, so checkRunEnd treats the edge like an untouched cell.
  return insideMaze(game, x, y) ? countWalls(game, x, y) : 4;
}

void waitCarvingFrame(Game& game) {
  if (game.paceCarving) game.con.delay(kCarvingFrame);
}

// Opens (0) or closes (1) the walls along a run, drawing each cell it enters.
void setRunWalls(Game& game, const PathRun& run, int value) {
  int dx = 0;
  int dy = 0;
  directionDelta(run.dir, dx, dy);
  int x = run.x;
  int y = run.y;
  // A run of length 2 to the right from (3,5) changes the walls 3|4 and 4|5 and draws cells 4 and
  // 5. The start cell's changed side is shared with the first cell entered, so it is redrawn too.
  for (int i = 1; i <= run.length; ++i) {
    setWall(game, x, y, run.dir, value);
    x += dx;
    y += dy;
    drawCell(game, game.maze(x, y), x, y, game.wallColor);
  }
}

void carveRun(Game& game, const PathRun& run) {
  setRunWalls(game, run, 0);
}

void pushRun(Game& game, const PathRun& run) {
  // The limit equals the upper bound given to pathStack.create. pathTop starts at 1, so the first
  // run goes into slot 2.
  if (game.pathTop >= 10 * game.minPathLength) {
    game.generationFailed = kTrue;
    return;
  }
  const int next = game.pathTop + 1;
  PathRun& slot = game.pathStack[next];
  if (!game.pathStack.contains(next)) return;  // the fault is recorded; nothing moves
  game.pathTop = static_cast<int16_t>(next);
  slot = run;
}

// An outer wall has no neighbour, so its flag is written directly; setWall would leave it alone.
// At a corner, bottom or top wins over right or left.
void openExit(Game& game, int x, int y) {
  game.exitX = static_cast<int16_t>(x);
  game.exitY = static_cast<int16_t>(y);
  MazeCell& cell = game.maze(x, y);
  if (y == game.mazeHeight) {
    cell.down = 0;
  } else if (y == 1) {
    cell.up = 0;
  } else if (x == game.mazeWidth) {
    cell.right = 0;
  } else {
    cell.left = 0;
  }
}

// Keeps a path that touched the border too early from hugging the entrance's side.
void steerFromBorder(Game& game, PathRun& run, bool& oppositeReached) {
  const int cx = run.x;
  const int cy = run.y;
  const int w = game.mazeWidth;
  const int h = game.mazeHeight;
  // Blocks the way back towards the entrance: with the entrance at (1,4), a path that comes to
  // (1,7) gets up blocked, since 4 < 7. Once the side opposite the entrance has been reached,
  // oppositeReached lifts the first two rules of both blocks for the rest of the attempt, but not
  // the rule for the entrance's own side.
  if (cx == 1 || cx == w) {
    if (game.entranceY == 1 && !oppositeReached) markBlocked(run, kUp);
    if (game.entranceY == h && !oppositeReached) markBlocked(run, kDown);
    if (cx == game.entranceX) markBlocked(run, game.entranceY < cy ? kUp : kDown);
    if ((cx == 1 && game.entranceX == w) || (cx == w && game.entranceX == 1)) {
      oppositeReached = true;
    }
  }
  if (cy == 1 || cy == h) {
    if (game.entranceX == 1 && !oppositeReached) markBlocked(run, kLeft);
    if (game.entranceX == w && !oppositeReached) markBlocked(run, kRight);
    if (cy == game.entranceY) markBlocked(run, game.entranceX < cx ? kLeft : kRight);
    if ((cy == 1 && game.entranceY == h) || (cy == h && game.entranceY == 1)) {
      oppositeReached = true;
    }
  }
}

void holdFinishedPath(Game& game) {
  Console& con = game.con;
  const double hold = holdDelay(game.difficulty);
  const float t = con.timeOfDay();
  for (;;) {
    con.pollEvents();
    if (secondsSince(t, con.timeOfDay()) > hold) break;
    con.idle();
  }
}

}  // namespace

// The first draw picks top/bottom or left/right, the second which of the two, the third the
// position along it. Opening the outer wall leaves the entrance cell with three walls, so it
// counts as carved before the first run leaves it.
void pickEntrance(Game& game) {
  const bool r1 = game.con.random() > 0.5f;
  const bool r2 = game.con.random() > 0.5f;
  if (r1) {
    game.entranceX = static_cast<int16_t>(randomInt(game, game.mazeWidth));
    if (r2) {
      game.entranceY = game.mazeHeight;
      game.maze(game.entranceX, game.entranceY).down = 0;
    } else {
      game.entranceY = 1;
      game.maze(game.entranceX, game.entranceY).up = 0;
    }
  } else {
    game.entranceY = static_cast<int16_t>(randomInt(game, game.mazeHeight));
    if (r2) {
      game.entranceX = game.mazeWidth;
      game.maze(game.entranceX, game.entranceY).right = 0;
    } else {
      game.entranceX = 1;
      game.maze(game.entranceX, game.entranceY).left = 0;
    }
  }
}

// Seconds the finished path stays on screen: difficulty 2 gives 0.5, difficulty 5 gives 0.2.
double holdDelay(int difficulty) {
  return (7 - difficulty) / 10.0;
}

void generateMaze(Game& game) {
  Console& con = game.con;
  // Grid, stack and entrance are made anew for each attempt, since a failed one leaves carved
  // cells and runs behind.
  do {
    resetMaze(game);
    game.pathTop = 1;
    con.clearScreen();
    drawMaze(game);
    pickEntrance(game);
    game.pathStack.create(1, 10 * game.minPathLength);
  } while (buildMainPath(game) == kFalse);

  holdFinishedPath(game);
  con.clearScreen();
  if (game.screenMode == 7) con.setColor(14);
  con.locate(2, 11);
  con.printText("Generating maze...", End::Newline);
  waitCarvingFrame(game);
  addBranches(game);
  con.locate(2, 11);
  con.printText(std::string(20, ' '), End::Newline);
}

int16_t buildMainPath(Game& game) {
  Console& con = game.con;
  // Every grid and stack access is checked; while the path is built a fault fails the attempt.
  auto trapped = [&game] {
    // Both faults are taken before the test; with the two calls joined by ||, a grid fault would
    // leave the stack's fault pending.
    const bool gridFault = game.maze.takeFault();
    const bool stackFault = game.pathStack.takeFault();
    if (gridFault || stackFault) game.generationFailed = kTrue;
  };
  game.maze.takeFault();
  game.pathStack.takeFault();

  bool oppositeReached = false;
  PathRun run = freshRun(game.entranceX, game.entranceY);
  int pathLength = 0;
  const float attemptStart = con.timeOfDay();
  game.generationFailed = kFalse;

  for (;;) {
    bool accepted = false;
    chooseRun(game, run);
    trapped();
    while (!accepted) {
      // Tested for each proposal rather than each accepted run, because a search that keeps
      // backtracking can go long without accepting one.
      if (secondsSince(attemptStart, con.timeOfDay()) > kAttemptLimit ||
          game.generationFailed != kFalse) {
        return kFalse;
      }
      accepted = probeRun(game, run, pathLength) != kFalse;
      trapped();
      // A refused direction stays marked in run, so the next choice can't return to it. When no
      // direction is left, chooseRun sets kNoDirection, and probeRun turns that into backtracking.
      if (accepted && checkRunEnd(game, run) == kTrue) {
        accepted = false;
        markBlocked(run, run.dir);
        chooseRun(game, run);
      }
      trapped();
    }

    pushRun(game, run);
    trapped();
    carveRun(game, run);
    trapped();
    waitCarvingFrame(game);

    int dx = 0;
    int dy = 0;
    directionDelta(run.dir, dx, dy);
    const int cx = run.x + run.length * dx;
    const int cy = run.y + run.length * dy;
    pathLength += run.length;
    run = freshRun(cx, cy);
    if (cx == game.mazeWidth || cy == game.mazeHeight || cx == 1 || cy == 1) {
      // pathLength counts steps between cells, not runs. A path that meets the border too short
      // grows on from there, steered.
      if (pathLength >= game.minPathLength) {
        openExit(game, cx, cy);
        trapped();
        break;
      }
      steerFromBorder(game, run, oppositeReached);
    }
  }
  return game.generationFailed == kFalse ? kTrue : kFalse;
}

// Steps along the proposed run and cuts it before the first carved cell or the edge. With length 5
// to the right from x = 2 and cell 5 carved, cells 3 and 4 pass and the length becomes 2. kTrue
// means run can be used as it now stands; kFalse means it was replaced by a new proposal, or the
// attempt failed.
int16_t probeRun(Game& game, PathRun& run, int& pathLength) {
  int dx = 0;
  int dy = 0;
  directionDelta(run.dir, dx, dy);
  int cx = run.x;
  int cy = run.y;
  for (int i = 1; i <= run.length;) {
    cx += dx;
    cy += dy;
    if (!insideMaze(game, cx, cy)) {
      run.length = static_cast<int16_t>(i - 1);
      return kTrue;
    }
    if (countWalls(game, cx, cy) == 4) {
      ++i;
      continue;
    }
    if (i > 1) {
      run.length = static_cast<int16_t>(i - 1);
      return kTrue;
    }
    // The very first cell is taken. kNoDirection lands here too: its step is zero, so the cell
    // tested is the run's own start, which already has an opening.
    markBlocked(run, run.dir);
    if (blockedCount(run) == 4) {
      const int16_t top = game.pathTop;
      // No carved run is left to take back, so the entrance itself is a dead end.
      if (top <= 1) {
        game.generationFailed = kTrue;
        return kFalse;
      }
      popRun(game, run);
      if (game.pathTop == top) {
        game.generationFailed = kTrue;
        return kFalse;
      }
      pathLength -= run.length;
      // The popped run becomes the current one, with the directions already ruled out at its
      // start. Its own direction is added, or it could be chosen again, and its cells must be
      // closed before chooseRun counts walls around them.
      markBlocked(run, run.dir);
      undoRun(game, run);
      waitCarvingFrame(game);
    }
    chooseRun(game, run);
    return kFalse;
  }
  return kTrue;
}

// Only adds to the blocked flags and never clears them, so directions ruled out earlier for this
// start stay out.
void chooseRun(Game& game, PathRun& run) {
  const int x = run.x;
  const int y = run.y;
  if (y == 1 || countWalls(game, x, y - 1) != 4) run.blockedUp = 1;
  if (y == game.mazeHeight || countWalls(game, x, y + 1) != 4) run.blockedDown = 1;
  if (x == 1 || countWalls(game, x - 1, y) != 4) run.blockedLeft = 1;
  if (x == game.mazeWidth || countWalls(game, x + 1, y) != 4) run.blockedRight = 1;
  const int n = 4 - blockedCount(run);
  if (n <= 0) {
    run.dir = kNoDirection;
    run.length = 1;
    return;
  }
  // With up and left blocked, n is 2; k = 2 then passes over down, the first free one, and takes
  // right.
  const int k = randomInt(game, n);
  int seen = 0;
  for (int d = kUp; d <= kRight; ++d) {
    if (blockedFlag(run, d) == 0 && ++seen == k) {
      run.dir = static_cast<int16_t>(d);
      break;
    }
  }
  run.length = static_cast<int16_t>(randomInt(game, game.maxRunLength));
}

// Returns kTrue to refuse a run. It looks at the two cells beside the end and the three ahead; if
// none of them is carved, the run is accepted without walking the path.
int16_t checkRunEnd(Game& game, PathRun& run) {
  int dx = 0;
  int dy = 0;
  directionDelta(run.dir, dx, dy);
  const int ex = run.x + run.length * dx;
  const int ey = run.y + run.length * dy;

  struct Cell {
    int x, y;
  };
  Cell around[5];
  int count = 0;
  if (run.dir == kUp || run.dir == kDown) {
    around[count++] = {ex + 1, ey};
    around[count++] = {ex - 1, ey};
    around[count++] = {ex - 1, ey + dy};
    around[count++] = {ex, ey + dy};
    around[count++] = {ex + 1, ey + dy};
  } else if (run.dir == kLeft || run.dir == kRight) {
    around[count++] = {ex, ey + 1};
    around[count++] = {ex, ey - 1};
    around[count++] = {ex + dx, ey - 1};
    around[count++] = {ex + dx, ey};
    around[count++] = {ex + dx, ey + 1};
  }
  bool touched = false;
  Cell touch{0, 0};
  for (int i = 0; i < count; ++i) {
    const Cell& c = around[i];
    if (insideMaze(game, c.x, c.y) && countWalls(game, c.x, c.y) != 4) {
      touched = true;
      touch = c;
    }
  }
  if (!touched) return kFalse;

  // Walks back along the path to the touch cell; a path cell with untouched cells on two
  // opposite sides on the way means the new run would cut off a region.
  enum class Step { Go, Met, Refuse };
  auto take = [&](int px, int py) {
    if (px == touch.x && py == touch.y) return Step::Met;
    const int right = neighbourWalls(game, px + 1, py);
    const int left = neighbourWalls(game, px - 1, py);
    const int down = neighbourWalls(game, px, py + 1);
    const int up = neighbourWalls(game, px, py - 1);
    if ((right == 4 && left == 4) || (up == 4 && down == 4)) return Step::Refuse;
    return Step::Go;
  };
  auto walkRun = [&](const PathRun& r) {
    int rdx = 0;
    int rdy = 0;
    directionDelta(r.dir, rdx, rdy);
    // A run's start is the end of the run before it, or the entrance, so only the cells it enters
    // are tested.
    for (int i = 1; i <= r.length; ++i) {
      const Step s = take(r.x + i * rdx, r.y + i * rdy);
      if (s != Step::Go) return s;
    }
    return Step::Go;
  };

  // popRun lowers the index and leaves the slots as they are, so restoring pathTop brings the
  // whole path back.
  const int16_t savedTop = game.pathTop;
  Step s = walkRun(run);
  PathRun rec;
  while (s == Step::Go) {
    const int16_t before = game.pathTop;
    popRun(game, rec);
    if (game.pathTop == before) break;  // ran out of runs (or a fault): the attempt fails
    s = walkRun(rec);
  }
  game.pathTop = savedTop;
  return s == Step::Refuse ? kTrue : kFalse;
}

void markBlocked(PathRun& run, int dir) {
  switch (dir) {
    case kUp:
      run.blockedUp = 1;
      break;
    case kDown:
      run.blockedDown = 1;
      break;
    case kLeft:
      run.blockedLeft = 1;
      break;
    case kRight:
      run.blockedRight = 1;
      break;
    default:
      break;
  }
}

// On failure run and pathTop stay unchanged; callers compare pathTop before and after to notice
// it.
void popRun(Game& game, PathRun& run) {
  if (game.pathTop == 0) {
    game.generationFailed = kTrue;
    return;
  }
  const PathRun& top = game.pathStack[game.pathTop];
  if (!game.pathStack.contains(game.pathTop)) return;  // the fault is recorded; nothing moves
  run = top;
  --game.pathTop;
}

void undoRun(Game& game, const PathRun& run) {
  setRunWalls(game, run, 1);
}

void addBranches(Game& game) {
  const int16_t saved = game.pathTop;
  if (saved > 1) {
    PathRun rec;
    for (;;) {
      // With maxRunLength 5 and a draw of 0.4, n = 5 + 2 + 1 = 8: whole runs are popped until at
      // least 8 steps lie behind, and a branch starts where the last popped run began.
      const int n =
          game.maxRunLength +
          static_cast<int>(std::floor(static_cast<double>(game.con.random()) * game.maxRunLength)) +
          1;
      int k = 0;
      bool stuck = false;
      while (n > k && game.pathTop > 1 && !stuck) {
        const int16_t before = game.pathTop;
        popRun(game, rec);
        stuck = game.pathTop == before;
        k += rec.length;
      }
      if (game.pathTop <= 1 || stuck) break;
      carveBranch(game, rec.x, rec.y);
    }
  }
  game.pathTop = saved;
  // Cells the branches did not reach still have four walls; each one met here starts a branch of
  // its own.
  for (int y = 1; y <= game.mazeHeight; ++y) {
    for (int x = 1; x <= game.mazeWidth; ++x) {
      if (countWalls(game, x, y) == 4) carveBranch(game, x, y);
    }
  }
}

// Mended: a branch that starts in an untouched cell and runs into its own cells has joined
// nothing, and stopping there would leave a closed-off pocket nobody can reach. Such a branch goes
// on until it meets the rest of the maze. Branches from carved cells end as they always did.
void carveBranch(Game& game, int x, int y) {
  const bool detached = countWalls(game, x, y) == 4;
  std::vector<std::pair<int, int>> own;
  if (detached) own.emplace_back(x, y);
  auto isOwn = [&own](int cx, int cy) {
    return std::find(own.begin(), own.end(), std::make_pair(cx, cy)) != own.end();
  };
  int cx = x;
  int cy = y;
  bool joined = false;
  while (!joined) {
    const int d = pickClosedDirection(game, cx, cy);
    int dx = 0;
    int dy = 0;
    directionDelta(d, dx, dy);
    const int len = randomInt(game, game.maxRunLength);
    if (d == kNoDirection && detached) {
      // Boxed in by its own passages: go on from the first of its cells with a closed wall.
      for (const auto& [ox, oy] : own) {
        if (closedInnerWalls(game, ox, oy) > 0) {
          cx = ox;
          cy = oy;
          break;
        }
      }
      continue;
    }
    bool going = true;
    for (int i = 1; i <= len && going; ++i) {
      // Must be read before setWall, which takes a wall from the cell ahead and would make an
      // untouched one look carved.
      const bool fresh =
          insideMaze(game, cx + dx, cy + dy) && countWalls(game, cx + dx, cy + dy) == 4;
      setWall(game, cx, cy, d, 0);
      cx += dx;
      cy += dy;
      if (detached && fresh) own.emplace_back(cx, cy);
      if (!insideMaze(game, cx + dx, cy + dy)) going = false;
      // An untouched cell just entered has one opening and so three walls; another count means the
      // branch broke into carved cells. In a grid at least two cells wide and high, this also ends
      // a branch from a carved cell that found no direction, since setWall then changes nothing.
      if (countWalls(game, cx, cy) != 3) {
        going = false;
        joined = !(detached && isOwn(cx, cy));
      }
    }
  }
}

// Unlike chooseRun, it accepts a wall with a carved cell behind it, which is how branches join up.
// With no closed inner wall n is 0, yet a draw is still used, and kNoDirection comes back.
int pickClosedDirection(Game& game, int x, int y) {
  const MazeCell c = innerWalls(game, x, y);
  const int n = c.right + c.left + c.up + c.down;
  const int k = randomInt(game, n);
  const int16_t sides[4] = {c.up, c.down, c.left, c.right};
  int seen = 0;
  for (int d = kUp; d <= kRight; ++d) {
    if (sides[d - 1] == 1 && ++seen == k) return d;
  }
  return kNoDirection;
}

}  // namespace q2
