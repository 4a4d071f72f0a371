/*
 * Shows the closing credits: a framed screen and a tune, then a fixed table of lines, each centred
 * on its own row. It waits for a key before clearing the screen and returning.
 */
#include "results/results.h"

namespace q2 {

namespace {

struct CreditLine {
  int row;
  int color;
  // Null stands for a row printed as 40 blanks.
  const char* text;
};

const std::string kBlankLine(40, ' ');

constexpr CreditLine kCredits[] = {
    {5, 14, "Thank you for playing Quorv-2!"},
    {6, 14, "A maze race for one or two players"},
    {7, 14, "Written by the Quorv-2 team"},
    {8, 14, "Every maze is new: race again and beat your best average"},
    {9, 14, "Mazes, monsters, music and high scores by the Quorv-2 team"},
    {11, 10, "Built with"},
    {12, 10, kCreditsWindowMadeWith},
    {13, 10, "the Terminus, Spleen and misc-fixed bitmap fonts for the text"},
    {14, 10, kCreditsShotsMadeWith},
    {15, 10, nullptr},
    {16, 10, "GoogleTest and Google Benchmark for the testing"},
    {17, 10, nullptr},
    {18, 13, "Your best averages stay in the hall of fame"},
    {19, 13, "until someone races past them"},
    {21, 15, "Keep your wits about you in the dark mazes"},
    {22, 15, "and mind the monsters!"},
    {24, 10, "Goodbye from the Quorv-2 team"},
};

}  // namespace

void showClosingCredits(Game& game) {
  Console& con = game.con;
  drawFramedScreen(game);
  con.playMusic("MBT170O1L8CO2CO1CDCA-A-FGFA-F");
  // No line has colour -1, so the first one sets its colour; later ones do so only on a change, as
  // from 14 on row 9 to 10 on row 11.
  int color = -1;
  for (const CreditLine& line : kCredits) {
    if (line.color != color) {
      color = line.color;
      con.setColor(color, 1);
    }
    printCentered(game, line.text != nullptr ? std::string_view(line.text) : kBlankLine, line.row);
  }
  while (con.readKey().empty()) {
  }
  con.clearScreen();
}

}  // namespace q2
