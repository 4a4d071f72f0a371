/*
 * Edits a typed line on the screen and accepts it once it parses as one field. The inner loop
 * takes keys until Enter; the outer one prompts again when parseField refuses the line. `line` and
 * `cells` grow and shrink together, one screen position per character, so a backspace knows which
 * cell to blank.
 */
#include "console/console_input_line.h"

#include <utility>
#include <vector>

#include "console/console.h"

namespace q2 {

namespace {

constexpr size_t kMaxLine = 255;

// Blanks around the text are dropped, so "  abc " gives abc. Quotes protect a comma: "a,b" in
// quotes is accepted, bare a,b is refused, and so is anything but spaces after a closing quote. An
// unclosed quote takes the rest of the line. `answer` may be overwritten even on refusal.
bool parseField(const std::string& line, std::string& answer) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string::npos) {
      answer = line.substr(i + 1);
      return true;
    }
    for (size_t k = close + 1; k < line.size(); ++k) {
      if (line[k] != ' ') return false;
    }
    answer = line.substr(i + 1, close - i - 1);
    return true;
  }
  size_t end = line.size();
  while (end > i && line[end - 1] == ' ') --end;
  answer = line.substr(i, end - i);
  return answer.find(',') == std::string::npos;
}

void eraseTypedChar(Screen& screen, int row, int col) {
  screen.locate(row, col);
  screen.print(" ", End::Stay);
  screen.locate(row, col);
}

}  // namespace

bool parseInputField(const std::string& line, std::string& answer) {
  return parseField(line, answer);
}

std::string readInputLine(Screen& screen, const std::function<std::string()>& readKey,
                          std::string_view prompt, bool stayOnRow) {
  std::string line;
  std::vector<std::pair<int, int>> cells;
  std::string answer;
  for (;;) {
    screen.print(prompt, End::Stay);
    line.clear();
    cells.clear();
    screen.setCursorVisible(true);
    for (;;) {
      std::string key;
      try {
        key = readKey();
      } catch (const QuitRequest&) {
        if (line.empty()) throw;
        key.assign(1, '\r');  // kept as Enter would; the next wait ends the program
      }
      if (key.empty()) continue;
      if (key == "\r") break;
      if (key == "\b") {
        if (line.empty()) continue;
        line.pop_back();
        const auto [row, col] = cells.back();
        cells.pop_back();
        eraseTypedChar(screen, row, col);
        continue;
      }
      // Keys without a character come as two bytes, a zero and a scan code, and are passed over.
      if (key.size() != 1) continue;
      const auto c = static_cast<unsigned char>(key[0]);
      // A full line drops further characters, but Enter and backspace were tested above and still
      // work.
      if ((c < 32 && c != '\t') || c == 127 || line.size() >= kMaxLine) continue;
      line.push_back(static_cast<char>(c));
      // A tab is echoed as a single blank, so that it takes one cell like any other character.
      screen.print(c == '\t' ? std::string_view(" ") : std::string_view(key), End::Stay);
      int row = screen.cursorRow();
      int col = screen.cursorCol() - 1;
      // Column 1 after printing means that the cursor wrapped: at row 6, column 1 of an 80-column
      // screen, the character went to row 5, column 80.
      if (col < 1) {
        row -= 1;
        col = screen.columns();
      }
      cells.emplace_back(row, col);
    }
    screen.setCursorVisible(false);
    if (parseField(line, answer)) break;
    screen.print("", End::Newline);
    screen.print("Redo from start", End::Newline);
  }
  if (!stayOnRow) screen.print("", End::Newline);
  return answer;
}

}  // namespace q2
