// The handlers of the game keys and of the one-second tick.
#include <string>

#include "round/round.h"
#include "shell/shell.h"

namespace q2 {

std::string upperCase(std::string_view key) {
  std::string s(key);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void onDirectionKey(Game& game, int player, int direction) {
  game.pendingDir[player] = static_cast<int16_t>(direction);
  movePlayer(game, player);
}

// The texts are wider than the rest of row 1 from their column, so they land on row 2 and leave
// the status line alone.
void onPauseKey(Game& game) {
  Console& con = game.con;
  setGameKeys(game, 2);
  con.setTimerTrap(Trap::Off);
  con.sound(1100, 0.75, Cue::Pause);
  const std::string blanks(13, ' ');
  printCentered(game, blanks + "* PAUSED *" + blanks, 1);
  while (con.readKey().empty()) {
  }
  printCentered(game, std::string(36, ' '), 1);
  setGameKeys(game, 1);
  con.setTimerTrap(Trap::On);
}

void onQuitKey(Game& game) {
  Console& con = game.con;
  setGameKeys(game, 2);
  con.setTimerTrap(Trap::Off);
  con.sound(600, 0.5, Cue::Quit);
  con.sound(800, 0.5, Cue::Quit);
  const std::string blanks(10, ' ');
  printCentered(game, blanks + "Really quit? (Y/N)" + blanks, 1);
  do {
    game.answer = upperCase(con.readKey());
  } while (game.answer.empty());
  printCentered(game, std::string(39, ' '), 1);
  if (game.answer == "Y") game.gameOver = kTrue;
  setGameKeys(game, 1);
  con.setTimerTrap(Trap::On);
}

void onTimerTick(Game& game) {
  Console& con = game.con;
  con.sound(800, 0.1, Cue::Tick);
  game.timeLeft = static_cast<int16_t>(game.timeLeft - 1);
  con.locate(1, 13);
  con.printNumber(game.timeLeft, End::Newline);
}

}  // namespace q2
