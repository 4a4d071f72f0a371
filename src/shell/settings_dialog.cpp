// The settings dialog: five questions on the red text screen, each asked again in place until
// its answer is acceptable; Enter alone takes the default.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/shell.h"

namespace q2 {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Asks one question at `row` until `accept` takes the answer; returns the answer.
template <typename Accept>
std::string ask(Console& con, int row, int clearWidth, std::string_view prompt, Accept accept) {
  std::string s;
  do {
    con.locate(row, 23);
    con.printText(std::string(clearWidth, ' '), End::Newline);
    con.locate(row, 23);
    s = con.inputLine(prompt);
  } while (!s.empty() && !accept(s));
  return s;
}

void numericHint(Console& con, int row, int value) {
  con.setColor(15, 4);
  con.locate(row, 20);
  con.printText("Default is", End::Stay);
  con.printNumber(value, End::Newline);
}

}  // namespace

// Reads the number a text begins with: blanks, a sign, digits with an optional point and
// fraction, and an exponent only when digits follow its letter. No number reads as 0; a value
// beyond the 16-bit range is held at its end.
int16_t numericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number.push_back('-');
    ++i;
  }
  size_t digits = 0;
  const auto takeDigits = [&] {
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) number.push_back(text[i]);
  };
  takeDigits();
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    takeDigits();
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
    if (j < text.size() && isDigit(text[j])) {
      for (; j < text.size() && isDigit(text[j]); ++j) exponent.push_back(text[j]);
      number += exponent;
    }
  }
  // strtod reads only what was gathered above; the program never changes the C locale.
  errno = 0;
  double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE) {
    const bool tiny = number.find("e-") != std::string::npos;
    value = tiny ? 0.0 : (number[0] == '-' ? -1e300 : 1e300);
  }
  value = std::nearbyint(value);
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

void runSettingsDialog(Game& game) {
  Console& con = game.con;
  con.setScreenMode(0);
  con.setTextSize(80, 25);
  con.setColor(15, 4);
  con.clearScreen();

  numericHint(con, 7, 1);
  con.setColor(10, 4);
  const std::string players = ask(con, 6, 50, "How many players? (1 or 2) ",
                                  [](const std::string& s) { return s == "1" || s == "2"; });
  game.numPlayers = numericValue(players);
  if (game.numPlayers == 0) game.numPlayers = 1;

  numericHint(con, 10, 1);
  con.setColor(10);
  const std::string level =
      ask(con, 9, 50, "Difficulty level? (1 to 9) ", [](const std::string& s) {
        const int v = numericValue(s.substr(0, 1));
        return v >= 1 && v <= 9 && s.size() < 2;
      });
  game.difficulty = numericValue(level.substr(0, 1));
  if (game.difficulty == 0) game.difficulty = 1;

  numericHint(con, 13, 1);
  con.setColor(10);
  const std::string mazes =
      ask(con, 12, 50, "Play how many mazes? (1 to 99) ", [](const std::string& s) {
        const int v = numericValue(s.substr(0, 2));
        return v >= 1 && v <= 99 && s.size() < 3;
      });
  game.numMazes = numericValue(mazes.substr(0, 2));
  if (game.numMazes == 0) game.numMazes = 1;

  // 0 must be typed as just "0": "00" and answers that are no number are refused.
  const auto monsterCount = [](const std::string& s) -> int {
    const int v = numericValue(s.substr(0, 2));
    return v == 0 && s != "0" ? -1 : v;
  };
  numericHint(con, 16, 0);
  con.setColor(10);
  const std::string monsters =
      ask(con, 15, 50, "How many monsters? (0 to 20) ", [&](const std::string& s) {
        const int v = monsterCount(s);
        return v >= 0 && v <= 20 && s.size() < 3;
      });
  game.numMonsters = monsters.empty() ? 0 : static_cast<int16_t>(monsterCount(monsters));

  con.setColor(15, 4);
  con.locate(19, 20);
  con.printText("Default is ", End::Stay);
  con.printText("YES", End::Newline);
  con.setColor(10);
  std::string visible;
  do {
    con.locate(18, 23);
    con.printText(std::string(40, ' '), End::Newline);
    con.locate(18, 23);
    con.printText("Visible mazes? (Y or N) ", End::Stay);
    visible = upperCase(con.inputLine(""));
  } while (!visible.empty() && visible != "Y" && visible != "N");
  game.visibleMazes = visible == "N" ? kFalse : kTrue;
}

}  // namespace q2
