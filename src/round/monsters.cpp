// The monsters: their list, spawning, steps and the catch test.
#include <cmath>

#include "maze/maze.h"
#include "round/round.h"

namespace q2 {

namespace {

int roundHalfEven(float v) {
  const float lower = std::floor(v);
  const float diff = v - lower;
  int n = static_cast<int>(lower);
  if (diff > 0.5f || (diff == 0.5f && n % 2 != 0)) ++n;
  return n;
}

// Monster 1 and every third one after it start on the exit; the others on the start of a run of
// the main path, never among the runs nearest the entrance.
void placeAtSpawn(Game& game, int m) {
  Monster& mon = game.monsters[m];
  if (m % 3 == 1) {
    mon.x = game.exitX;
    mon.y = game.exitY;
    return;
  }
  const float n = game.pathTop;
  const float r = game.con.random();
  const float skipped = 0.2f * n;
  const float span = n - skipped;
  const float scaled = r * span;
  const float position = std::floor(scaled) + skipped;
  const PathRun& run = game.pathStack[roundHalfEven(position)];
  mon.x = run.x;
  mon.y = run.y;
}

// A list kept from a game with a wider maze may hold monsters beyond the new maze's right edge;
// they start again where a new monster of their number would.
void replaceStrayMonsters(Game& game) {
  for (int m = 1; m <= game.monsterCount; ++m) {
    Monster& mon = game.monsters[m];
    if (mon.active != 0 && !insideMaze(game, mon.x, mon.y)) {
      placeAtSpawn(game, m);
      mon.direction = kNoDirection;
    }
  }
}

void heldCatchTest(Game& game) {
  setGameKeys(game, 3);
  catchPlayers(game);
  setGameKeys(game, 1);
}

}  // namespace

void updateMonsters(Game& game) {
  Console& con = game.con;
  if (game.monsters.size() != game.numMonsters) {
    game.monsters.create(1, game.numMonsters);
    game.monsterCount = 0;
  }
  replaceStrayMonsters(game);
  heldCatchTest(game);

  if (game.monsterCount < game.numMonsters) {
    game.monsterCount = static_cast<int16_t>(game.monsterCount + 1);
    placeAtSpawn(game, game.monsterCount);
    game.monsters[game.monsterCount].active = kTrue;
  }

  if (secondsSince(game.lastMonsterStep, con.timeOfDay()) >= game.monsterInterval) {
    game.lastMonsterStep = con.timeOfDay();
    for (int m = 1; m <= game.monsterCount; ++m) {
      Monster& mon = game.monsters[m];
      if (mon.active == 0) continue;
      const int d = chooseMonsterDirection(game, mon.x, mon.y, mon.direction);
      mon.direction = static_cast<int16_t>(d);
      drawMonster(game, mon.x, mon.y, game.backgroundColor);
      int dx = 0;
      int dy = 0;
      directionDelta(d, dx, dy);
      mon.x = static_cast<int16_t>(mon.x + dx);
      mon.y = static_cast<int16_t>(mon.y + dy);
      drawMonster(game, mon.x, mon.y, game.monsterColor);
    }
    heldCatchTest(game);
  }
}

// Kept: neither caught nor finished is tested, so two monsters on one cell catch twice.
void catchPlayers(Game& game) {
  for (int m = 1; m <= game.monsterCount; ++m) {
    for (int p = 1; p <= game.numPlayers; ++p) {
      const Monster& mon = game.monsters[m];
      Player& pl = game.player[p];
      if (mon.x == pl.x && mon.y == pl.y && mon.active != 0) {
        pl.caught = kTrue;
        game.con.playMusic("MBT255o0l10n10l7n7l10n4", Cue::Catch);
        drawPlayerMarker(game, p, game.backgroundColor, Cue::Catch);
      }
    }
  }
}

int chooseMonsterDirection(Game& game, int x, int y, int d) {
  int exits = 4 - countWalls(game, x, y);
  if ((x == game.exitX && y == game.exitY) || (x == game.entranceX && y == game.entranceY)) {
    --exits;
  }
  const float keep = 1.0f - static_cast<float>(exits - 1) * 0.25f;
  if (d >= kUp && d <= kRight) {
    const float r = game.con.random();
    return passageOpen(game, x, y, d) && r < keep ? d : kNoDirection;
  }
  const int k = static_cast<int>(std::floor(game.con.random() * static_cast<float>(exits))) + 1;
  int seen = 0;
  for (int dir = kUp; dir <= kRight; ++dir) {
    if (passageOpen(game, x, y, dir) && ++seen == k) return dir;
  }
  return kNoDirection;
}

void drawMonster(Game& game, int x, int y, int color) {
  Console& con = game.con;
  con.drawCircle(8 * x + game.mazeOriginX + 4, 8 * y + game.mazeOriginY + 4, 2, color);
  con.sound(100, 0.2, Cue::Monster);
}

}  // namespace q2
