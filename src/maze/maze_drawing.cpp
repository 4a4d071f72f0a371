/*
 * Turns the wall flags of the maze grid into lines on the console, at eight pixels a cell.
 * drawCell paints one cell; drawMaze and revealAround choose which get painted: the whole grid,
 * its outer ring, or a position with its direct neighbours. drawExitMarker puts posts beside the
 * exit gap.
 */
#include "maze/maze.h"

namespace q2 {

// Neighbours share a border line: with an origin of 10, cell 3 starts at 34 and its right side,
// 42, is the left side of cell 4. If the two copies of a wall differed, the cell drawn last would
// win.
void drawCell(Game& game, const MazeCell& cell, int x, int y, int color) {
  Console& con = game.con;
  const int px = 8 * x + game.mazeOriginX;
  const int py = 8 * y + game.mazeOriginY;
  const int bg = game.backgroundColor;
  if (cell.up == 1) {
    con.drawLine(px, py, px + 8, py, color);
  } else {
    // The gap stops one pixel short at both ends, so the corner pixels shared with other walls
    // survive.
    con.drawLine(px + 1, py, px + 7, py, bg);
  }
  if (cell.down == 1) {
    con.drawLine(px, py + 8, px + 8, py + 8, color);
  } else {
    con.drawLine(px + 1, py + 8, px + 7, py + 8, bg);
  }
  if (cell.left == 1) {
    con.drawLine(px, py, px, py + 8, color);
  } else {
    con.drawLine(px, py + 1, px, py + 7, bg);
  }
  if (cell.right == 1) {
    con.drawLine(px + 8, py, px + 8, py + 8, color);
  } else {
    con.drawLine(px + 8, py + 1, px + 8, py + 7, bg);
  }
}

namespace {

void drawGridCell(Game& game, int x, int y) {
  drawCell(game, game.maze(x, y), x, y, game.wallColor);
}

}  // namespace

void drawMaze(Game& game) {
  const int w = game.mazeWidth;
  const int h = game.mazeHeight;
  if (game.visibleMazes != 0) {
    for (int y = 1; y <= h; ++y) {
      for (int x = 1; x <= w; ++x) drawGridCell(game, x, y);
    }
    return;
  }
  for (int x = 1; x <= w; ++x) {
    drawGridCell(game, x, 1);
    drawGridCell(game, x, h);
  }
  for (int y = 1; y <= h; ++y) {
    drawGridCell(game, 1, y);
    drawGridCell(game, w, y);
  }
}

void drawExitMarker(Game& game) {
  Console& con = game.con;
  constexpr int kPostColor = 12;
  const int px = 8 * game.exitX + game.mazeOriginX;
  const int py = 8 * game.exitY + game.mazeOriginY;
  // The sides are tested in the order openExit uses, so a corner exit gets its posts at the side
  // that was opened.
  if (game.exitY == game.mazeHeight) {
    con.fillBox(px, py + 7, px, py + 10, kPostColor);
    con.fillBox(px + 8, py + 7, px + 8, py + 10, kPostColor);
  } else if (game.exitY == 1) {
    con.fillBox(px, py - 2, px, py + 1, kPostColor);
    con.fillBox(px + 8, py - 2, px + 8, py + 1, kPostColor);
  } else if (game.exitX == game.mazeWidth) {
    con.fillBox(px + 7, py, px + 10, py, kPostColor);
    con.fillBox(px + 7, py + 8, px + 10, py + 8, kPostColor);
  } else {
    con.fillBox(px - 2, py, px + 1, py, kPostColor);
    con.fillBox(px - 2, py + 8, px + 1, py + 8, kPostColor);
  }
}

void revealAround(Game& game, int x, int y) {
  if (!insideMaze(game, x, y)) return;
  drawGridCell(game, x, y);
  if (x - 1 >= 1) drawGridCell(game, x - 1, y);
  if (x + 1 <= game.mazeWidth) drawGridCell(game, x + 1, y);
  if (y - 1 >= 1) drawGridCell(game, x, y - 1);
  if (y + 1 <= game.mazeHeight) drawGridCell(game, x, y + 1);
}

}  // namespace q2
