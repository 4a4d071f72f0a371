// Results and high scores: the round result screen, the hall of fame and its file, the credits.
#pragma once

#include <string>
#include <vector>

#include "game/game.h"

namespace q2 {

void showRoundResults(Game& game);
int32_t mazePoints(const Game& game, int roundMargin);
int32_t monsterBonus(int numMonsters);

void showHallOfFame(Game& game);
// The rank (1-10) a new score takes by the insertion rule, or 0 when none is found.
int insertionRank(const std::array<HallOfFameEntry, 11>& table, int16_t newScore);

void showClosingCredits(Game& game);
// The credits' lines on what the window, its sound and its screenshots are made with, which the
// page tells its way.
inline constexpr const char kCreditsWindowMadeWith[] =
    "SDL2 for the window, the keyboard and the sound";
inline constexpr const char kCreditsShotsMadeWith[] = "stb_image_write for the PNG screen shots";

}  // namespace q2
