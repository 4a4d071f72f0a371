// Round play: the round loop and status line, player movement, monsters.
#pragma once

#include "game/game.h"

namespace q2 {

void playRound(Game& game);

void movePlayer(Game& game, int p);
void stepPlayer(Game& game, int d, int p);
// `cue`: what its click is for (a step, or a catch).
void drawPlayerMarker(Game& game, int p, int color, Cue cue = Cue::Player);

void updateMonsters(Game& game);
void catchPlayers(Game& game);
int chooseMonsterDirection(Game& game, int x, int y, int d);
void drawMonster(Game& game, int x, int y, int color);

}  // namespace q2
