// The program: start-up, the games one after another, the hall of fame and the closing steps.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "maze/maze.h"
#include "results/results.h"
#include "round/round.h"
#include "shell/shell.h"

namespace q2 {

namespace {

void closingSteps(Game& game) {
  Console& con = game.con;
  con.clearScreen();
  con.setKeyboardFlags(game.savedKbdFlags);
  con.setColor(7, 0);
  con.clearScreen();
}

// The program refuses to run: the message stays on the screen, goes to standard error as the
// other fatal messages do, and the run ends with a failure status.
int noGraphics(Game& game) {
  Console& con = game.con;
  constexpr std::string_view kMessage = "CGA, EGA Color, or VGA graphics required to run Quorv-2";
  std::cerr << "quorv2: " << kMessage << '\n';
  if (con.screen().mode() != 0) con.setScreenMode(0);
  con.clearScreen();
  con.locate(10, 13);
  con.printText(kMessage, End::Newline);
  con.setColor(7, 0);
  // Added for the desktop: a window would vanish with the message, so it waits for a key there.
  if (con.frontend().wantsFrames()) {
    try {
      con.waitKey();
    } catch (const QuitRequest&) {
      // Closing the window is as good as a key; the status stays a failure.
    }
  }
  return 1;
}

void playGames(Game& game) {
  Console& con = game.con;
  do {
    runSettingsDialog(game);
    setUpGame(game);
    do {
      con.setScreenMode(game.screenMode);
      con.setColor(game.backgroundColor, 1);
      con.clearScreen();
      generateMaze(game);
      playRound(game);
      showRoundResults(game);
    } while (game.gameOver != kTrue);
    con.locate(22, 11);
    con.printText("Play again? (Y/N)", End::Newline);
    do {
      game.answer = upperCase(con.readKey());
    } while (game.answer != "Y" && game.answer != "N");
    if (game.answer == "Y") game.gameOver = kFalse;
  } while (game.gameOver != kTrue);
}

// An error that ends the program is shown where the player looks, and on standard error for
// whoever started it; the run still ends with a failure status.
void reportFatal(Game& game, const FatalError& error, bool flagsSaved) {
  Console& con = game.con;
  std::cerr << "quorv2: " << error.message << '\n';
  if (flagsSaved) con.setKeyboardFlags(game.savedKbdFlags);
  con.setScreenMode(0);
  con.setTextSize(80, 25);
  con.setColor(7, 0);
  con.clearScreen();
  con.locate(1, 1);
  con.printText(error.message, End::Newline);
  con.printText("Press any key.", End::Newline);
  try {
    con.waitKey();
  } catch (const QuitRequest&) {
    // Closing the window at the message is as good as a key; the status stays a failure.
  }
}

}  // namespace

int runProgram(Game& game) {
  Console& con = game.con;
  bool flagsSaved = false;
  try {
    game.maze.create(0, 0);
    game.pathStack.create(0, 0);
    game.monsters.create(1, 0);

    const auto seed = static_cast<int32_t>(std::nearbyint(con.timeOfDay()));
    con.randomize(static_cast<double>(seed % 32768));

    game.screenModeFailed = kFalse;
    game.screenMode = 7;
    if (!con.setScreenMode(7)) game.screenModeFailed = kTrue;
    if (game.screenModeFailed == kTrue) {
      game.screenMode = 1;
      game.screenModeFailed = kFalse;
      if (!con.setScreenMode(1)) game.screenModeFailed = kTrue;
    }
    if (game.screenModeFailed == kTrue) return noGraphics(game);

    game.savedKbdFlags = con.keyboardFlags();
    con.setKeyboardFlags(0);
    flagsSaved = true;

    if (showTitleScreen(game)) {
      playGames(game);
      showHallOfFame(game);
    }
    closingSteps(game);
    return 0;
  } catch (const FatalError& error) {
    reportFatal(game, error, flagsSaved);
    return 1;
  }
}

int runGame(Console& con, const std::string& scoreFile) {
  try {
    Game game(con);
    game.scoreFile = scoreFile;
    return runProgram(game);
  } catch (const QuitRequest&) {
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "quorv2: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace q2
