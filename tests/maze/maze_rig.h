// A headless PC with a game on it, set up for maze work, and helpers to build and show grids.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "maze/maze.h"

namespace q2::test {

inline HeadlessOptions openEnded(double clockAtStart) {
  HeadlessOptions o;
  o.endAfterScript = false;
  o.clockAtStart = clockAtStart;
  o.budget = 600;  // a generation or drawing that waits for ever fails with its screen
  return o;
}

struct MazeRig {
  explicit MazeRig(int difficulty = 1, double clockAtStart = 12 * 3600.0)
      : fe(Script{}, openEnded(clockAtStart)), con(fe), game(con) {
    con.setScreenMode(7);
    game.paceCarving = false;
    useDifficulty(difficulty);
  }

  void useDifficulty(int d) {
    const DifficultyRow& r = difficultyTable[static_cast<size_t>(d - 1)];
    game.difficulty = static_cast<int16_t>(d);
    useSize(r.mazeWidth, r.mazeHeight, r.minPathLength, r.maxRunLength);
  }

  void useSize(int w, int h, int minPath, int maxRun) {
    game.mazeWidth = static_cast<int16_t>(w);
    game.mazeHeight = static_cast<int16_t>(h);
    game.minPathLength = static_cast<int16_t>(minPath);
    game.maxRunLength = static_cast<int16_t>(maxRun);
    game.mazeOriginX = static_cast<int16_t>(151 - 4 * w);
    game.mazeOriginY = static_cast<int16_t>(91 - 4 * h);
  }

  // A fresh attempt by hand: closed cells, the entrance opened on `side`, an empty path stack.
  void closedGrid(int entranceX, int entranceY, int side) {
    resetMaze(game);
    game.entranceX = static_cast<int16_t>(entranceX);
    game.entranceY = static_cast<int16_t>(entranceY);
    MazeCell& c = game.maze(entranceX, entranceY);
    (side == kUp ? c.up : side == kDown ? c.down : side == kLeft ? c.left : c.right) = 0;
    game.pathStack.create(1, 10 * game.minPathLength);
    game.pathTop = 1;
  }

  // Opens a run's walls as the walker carves them and puts it on the stack.
  void carvedRun(int x, int y, int dir, int length) {
    int dx = 0;
    int dy = 0;
    directionDelta(dir, dx, dy);
    for (int i = 0; i < length; ++i) setWall(game, x + i * dx, y + i * dy, dir, 0);
    PathRun r;
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.dir = static_cast<int16_t>(dir);
    r.length = static_cast<int16_t>(length);
    game.pathStack[++game.pathTop] = r;
  }

  std::vector<int> pixels() const {
    std::vector<int> p;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) p.push_back(con.screen().pixel(x, y));
    }
    return p;
  }

  HeadlessFrontend fe;
  Console con;
  Game game;
};

inline PathRun makeRun(int x, int y, int dir, int length) {
  PathRun r;
  r.x = static_cast<int16_t>(x);
  r.y = static_cast<int16_t>(y);
  r.dir = static_cast<int16_t>(dir);
  r.length = static_cast<int16_t>(length);
  return r;
}

// One hex digit per cell (up 1, down 2, left 4, right 8), one line per row of the maze proper.
inline std::vector<std::string> gridRows(const Game& game) {
  std::vector<std::string> rows;
  for (int y = 1; y <= game.mazeHeight; ++y) {
    std::string line;
    for (int x = 1; x <= game.mazeWidth; ++x) {
      const MazeCell& c = game.maze(x, y);
      line += "0123456789abcdef"[(c.up & 1) | (c.down & 1) << 1 | (c.left & 1) << 2 |
                                 (c.right & 1) << 3];
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace q2::test
