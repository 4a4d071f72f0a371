/*
 * Keeps the maze as a grid of cells counted from 1, each with four wall flags, and answers
 * questions about it. An inner wall is stored twice, once in each cell it parts, and setWall
 * writes both copies together. countWalls gives 4 for a cell not opened yet, the mark the
 * generator goes by.
 */
#include "maze/maze.h"

namespace q2 {

void resetMaze(Game& game) {
  game.maze.create(game.mazeWidth, game.mazeHeight);
  for (int y = 1; y <= game.mazeHeight; ++y) {
    for (int x = 1; x <= game.mazeWidth; ++x) game.maze(x, y) = MazeCell{1, 1, 1, 1};
  }
}

void directionDelta(int dir, int& dx, int& dy) {
  dx = 0;
  dy = 0;
  switch (dir) {
    case kUp:
      dy = -1;
      break;
    case kDown:
      dy = 1;
      break;
    case kLeft:
      dx = -1;
      break;
    case kRight:
      dx = 1;
      break;
    default:
      break;
  }
}

void setWall(Game& game, int x, int y, int dir, int value) {
  int dx = 0;
  int dy = 0;
  directionDelta(dir, dx, dy);
  if (dx == 0 && dy == 0) return;
  const int nx = x + dx;
  const int ny = y + dy;
  // Both copies or neither: a wall half written would break the grid for good.
  if (!game.maze.contains(x, y) || !game.maze.contains(nx, ny)) {
    (void)game.maze(game.maze.contains(x, y) ? nx : x, game.maze.contains(x, y) ? ny : y);
    // The read above touches a cell outside the grid, so that a fault is recorded for
    // buildMainPath to collect. Outer walls can't be changed through setWall for the same reason.
    return;
  }
  const auto v = static_cast<int16_t>(value);
  MazeCell& here = game.maze(x, y);
  MazeCell& there = game.maze(nx, ny);
  switch (dir) {
    case kUp:
      here.up = v;
      there.down = v;
      break;
    case kDown:
      here.down = v;
      there.up = v;
      break;
    case kLeft:
      here.left = v;
      there.right = v;
      break;
    case kRight:
      here.right = v;
      there.left = v;
      break;
    default:
      break;
  }
}

int countWalls(const Game& game, int x, int y) {
  const MazeCell& c = game.maze(x, y);
  return c.up + c.down + c.left + c.right;
}

bool insideMaze(const Game& game, int x, int y) {
  return x >= 1 && x <= game.mazeWidth && y >= 1 && y <= game.mazeHeight;
}

// The range tests keep the entrance and exit gaps from counting as passages: at y = mazeHeight,
// kDown gives false even where the wall is open.
bool passageOpen(const Game& game, int x, int y, int dir) {
  const MazeCell& c = game.maze(x, y);
  switch (dir) {
    case kUp:
      return c.up == 0 && y > 1;
    case kDown:
      return c.down == 0 && y < game.mazeHeight;
    case kLeft:
      return c.left == 0 && x > 1;
    case kRight:
      return c.right == 0 && x < game.mazeWidth;
    default:
      return false;
  }
}

}  // namespace q2
