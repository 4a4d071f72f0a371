// The program shell: start-up and main loop, per-game set-up, key handlers, settings dialog and
// title screen.
#pragma once

#include <string>
#include <string_view>

#include "game/game.h"

namespace q2 {

// Start-up, the game loop and the closing steps. Returns the program's exit status.
int runProgram(Game& game);
// One whole run, as a frontend's main starts it: a fresh game on `con` with its table in
// `scoreFile`. The status the program ends with: 0 also when the user closed the window, 1 after
// an error the game had no screen to report on.
int runGame(Console& con, const std::string& scoreFile);

void runSettingsDialog(Game& game);
int16_t numericValue(std::string_view text);

void setUpGame(Game& game);

void onDirectionKey(Game& game, int player, int direction);
void onPauseKey(Game& game);
void onQuitKey(Game& game);
void onTimerTick(Game& game);

// A key as the game compares it: ASCII letters in upper case, every other byte as it is.
std::string upperCase(std::string_view key);

// Returns false when the player chose to leave the program (Q, then Y).
bool showTitleScreen(Game& game);
// The title's line on what the window and its sound are made with, which the page tells its way.
inline constexpr const char kTitleMadeWith[] =
    "Window and sound by SDL2, pictures written with stb";

}  // namespace q2
