/*
 * Stateless helpers for the game's procedures: switching key traps together, measuring elapsed
 * time of day and centring text.
 */
#include "game/game.h"

namespace q2 {

void setGameKeys(Game& game, int mode) {
  Trap state;
  switch (mode) {
    case 1:
      state = Trap::On;
      break;
    case 2:
      state = Trap::Off;
      break;
    case 3:
      state = Trap::Stop;
      break;
    default:
      return;
  }
  for (int n = 11; n <= 24; ++n) game.con.setKeyTrap(n, state);
}

double secondsSince(float start, float now) {
  double elapsed = static_cast<double>(now) - static_cast<double>(start);
  // From 86390 to 5 the difference is -86385, which becomes 15 seconds.
  if (elapsed < 0) elapsed += 86400.0;
  return elapsed;
}

void printCentered(Game& game, std::string_view text, int row) {
  // An odd spare column falls on the right.
  const int col = (80 - static_cast<int>(text.size())) / 2 + 1;
  game.con.locate(row, col);
  game.con.printText(text, End::Stay);
}

}  // namespace q2
