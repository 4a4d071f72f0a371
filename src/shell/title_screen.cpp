// The title screen: credits, the object of the game and the controls, then Q to leave.
#include <string>

#include "shell/shell.h"

namespace q2 {

namespace {

// One line of the page: the screen row it goes on and its text. The column is left to
// printCentered.
struct Line {
  int row;
  const char* text;
};

constexpr Line kCreditsTop[] = {
    {3, "Quorv-2, a maze race for one or two players"},
    {4, "Made by the Quorv-2 team"},
    {5, kTitleMadeWith},
    {6, "Text in the Terminus, Spleen and misc-fixed bitmap fonts"},
};
// Matched by index with kCreditsTop: entry 1, colour 15, belongs to the text on row 4.
constexpr int kCreditsTopColor[] = {14, 15, 14, 14};

constexpr Line kCreditsBottom[] = {
    {23, "Tested with GoogleTest"},
    {24, "Thanks to everyone who makes free software"},
};

// The trailing blanks pad each line to 70 characters, so that centring them one by one still gives
// all five the same left edge.
constexpr Line kDescription[] = {
    {8, "The object is to finish the maze before time runs out                 "},
    {9, "or before your opponent finishes.  Monsters can be added to increase  "},
    {10, "difficulty.  The amount of time allowed to complete the maze increases"},
    {11, "for every monster in the maze.  The player who finishes first wins    "},
    {12, "the points for the maze.                                              "},
};

// Codes 24, 25, 26, 27 are the arrow glyphs of the PC character set.
constexpr Line kControls[] = {
    {15, "  General           Player 1 Controls          Player 2 Controls  "},
    {17, "                         (Up)                       (Up)          "},
    {18, "  P - Pause               \x18                          E            "},
    {19, "  Q - Quit       (Left) \x1b   \x1a (Right)       (Left) S   F (Right)  "},
    {20, "                        \x19                          D          "},
    {21, "                        (Down)                     (Down)         "},
};

}  // namespace

bool showTitleScreen(Game& game) {
  Console& con = game.con;
  drawFramedScreen(game);
  // The 4 is the length of both kCreditsTop and kCreditsTopColor; a line added to one needs an
  // entry in the other and a higher count here.
  for (int i = 0; i < 4; ++i) {
    con.setColor(kCreditsTopColor[i], 1);
    printCentered(game, kCreditsTop[i].text, kCreditsTop[i].row);
  }
  con.setColor(14, 1);
  for (const Line& line : kDescription) printCentered(game, line.text, line.row);
  con.setColor(4, 1);
  // The rule goes first because the heading is then printed over its middle on the same row; in
  // the other order it would wipe the heading out.
  printCentered(game, std::string(74, static_cast<char>(196)), 13);
  con.setColor(15, 1);
  printCentered(game, " Game Controls ", 13);
  con.setColor(10, 1);
  for (const Line& line : kControls) printCentered(game, line.text, line.row);
  con.setColor(15, 1);
  for (const Line& line : kCreditsBottom) printCentered(game, line.text, line.row);
  con.playMusic("MBT170O1L8CO2CO1CDCA-A-FGFA-F");

  std::string k;
  // readKey gives an empty string while no key is waiting, so this polls until one arrives.
  do {
    k = upperCase(con.readKey());
  } while (k.empty());
  if (k == "Q") {
    con.clearScreen();
    con.locate(10, 30);
    con.printText("Really quit? (Y/N)", End::Stay);
    do {
      k = upperCase(con.readKey());
    } while (k.empty());
    // False makes runProgram skip the games and the hall of fame but still run its closing steps.
    // Any other key goes on to the settings dialog, which clears this prompt itself.
    if (k == "Y") return false;
  }
  return true;
}

}  // namespace q2
