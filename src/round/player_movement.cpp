// A player's step through the maze and out of its exit, and the player markers.
#include "maze/maze.h"
#include "round/round.h"

namespace q2 {

void movePlayer(Game& game, int p) {
  setGameKeys(game, 3);
  Player& pl = game.player[p];
  const int d = game.pendingDir[p];
  if (d != 0 && pl.finished == 0 && pl.caught == 0) {
    const MazeCell& c = game.maze(pl.x, pl.y);
    if (passageOpen(game, pl.x, pl.y, d)) {
      stepPlayer(game, d, p);
    } else {
      const bool wayOut = (d == kUp && c.up == 0 && pl.y == 1) ||
                          (d == kDown && c.down == 0 && pl.y == game.mazeHeight) ||
                          (d == kLeft && c.left == 0 && pl.x == 1) ||
                          (d == kRight && c.right == 0 && pl.x == game.mazeWidth);
      if (wayOut && pl.x == game.exitX && pl.y == game.exitY) {
        pl.finished = kTrue;
        pl.finishTime = game.timeLeft;
        stepPlayer(game, d, p);
        game.con.playMusic("MBT140L64n40n35n30", Cue::Finish);
      }
    }
    game.pendingDir[p] = 0;
  }
  setGameKeys(game, 1);
}

void stepPlayer(Game& game, int d, int p) {
  Player& pl = game.player[p];
  drawPlayerMarker(game, p, game.backgroundColor);
  int dx = 0;
  int dy = 0;
  directionDelta(d, dx, dy);
  pl.x = static_cast<int16_t>(pl.x + dx);
  pl.y = static_cast<int16_t>(pl.y + dy);
  if (game.visibleMazes == kFalse) revealAround(game, pl.x, pl.y);
  drawPlayerMarker(game, p, pl.color);
}

// Player 1's filled square fits inside player 2's frame, so both show on one cell and erasing
// one leaves the other whole.
void drawPlayerMarker(Game& game, int p, int color, Cue cue) {
  Console& con = game.con;
  const int px = 8 * game.player[p].x + game.mazeOriginX;
  const int py = 8 * game.player[p].y + game.mazeOriginY;
  if (p == 1) {
    con.fillBox(px + 3, py + 3, px + 5, py + 5, color);
  } else {
    con.drawBox(px + 2, py + 2, px + 6, py + 6, color);
  }
  con.sound(2600, 0.2, cue);
}

}  // namespace q2
