// The framed 80 x 25 text screen shared by the title and the closing credits.
#include <string>

#include "game/game.h"

namespace q2 {

namespace {

// One corner, 76 double lines and the other corner make 78 characters, so an edge printed from
// column 2 ends at column 79, in line with the side bars.
std::string edge(char left, char right) {
  std::string line(1, left);
  line.append(76, static_cast<char>(205));
  line.push_back(right);
  return line;
}

}  // namespace

void drawFramedScreen(Game& game) {
  Console& con = game.con;
  con.setScreenMode(0);
  con.setTextSize(80, 25);
  con.setColor(4, 1);
  con.clearScreen();
  con.locate(1, 2);
  con.printText(edge(static_cast<char>(201), static_cast<char>(187)), End::Stay);
  const std::string side(1, static_cast<char>(186));
  for (int row = 2; row <= 24; ++row) {
    con.locate(row, 2);
    con.printText(side, End::Stay);
    con.tabTo(79);
    con.printText(side, End::Stay);
  }
  con.locate(25, 2);
  con.printText(edge(static_cast<char>(200), static_cast<char>(188)), End::Stay);
  con.setColor(0, 4);
  // The captions come after the frame because they overwrite part of its top and bottom edges; the
  // 19-character title starts at column 31.
  printCentered(game, "      Quorv-2      ", 1);
  printCentered(game, "   Press any key to continue   ", 25);
  con.setColor(7, 0);
}

}  // namespace q2
