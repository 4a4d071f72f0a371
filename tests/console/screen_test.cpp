/*
 * Drives a Screen through its public calls and reads the result back as characters, cursor
 * position, colour numbers, RGB values or whole rendered frames. A test starts from a fresh screen
 * put into a mode; after that the order matters, because locate and setColor affect what is
 * printed or drawn after them. Text rows and columns count from 1 and pixels from 0. Mode 0 has 80
 * x 25 cells of 8 x 16 pixels, while modes 1 and 7 have 40 x 25 cells of 8 x 8.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/font.h"
#include "console/palette.h"

namespace q2 {
namespace {

// The characters of one text row, blanks included.
std::string rowText(const Screen& s, int row) {
  std::string out;
  // Column c lands at index c - 1, so a test that wants column 5 onwards takes substr(4).
  for (int c = 1; c <= s.columns(); ++c) out += static_cast<char>(s.charAt(row, c));
  return out;
}

// Strips blanks on the right only: left padding survives for the column checks, and a wholly blank
// row becomes an empty string.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

Screen textScreen() {
  Screen s(Display::Ega);
  s.setMode(0);
  return s;
}

Screen playScreen(int mode = 7) {
  Screen s(Display::Ega);
  s.setMode(mode);
  return s;
}

// --- the line rule ---------------------------------------------------------------------------

struct LineCase {
  const char* name;
  int mode;
  int row, col;
  int length;
  End end;
  int firstRow, firstCol;  // where the first character lands
  // Cursor after the print. The column may be one past the row, 81 or 41, which means the row is
  // full and the wrap is still pending.
  int cursorRow, cursorCol;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LineCase; without it a failing case would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LineRule : public testing::TestWithParam<LineCase> {};

TEST_P(LineRule, PlacesTextAndCursor) {
  const LineCase& c = GetParam();
  Screen s = playScreen(c.mode);
  std::string text;
  for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
  s.locate(c.row, c.col);
  s.print(text, c.end);

  int row = c.firstRow;
  int col = c.firstCol;
  // Follows the text from its first cell the way the screen should wrap it. Of 100 characters from
  // row 4, column 1, 80 fill row 4 and 20 go to row 5.
  for (int i = 0; i < c.length; ++i) {
    ASSERT_EQ(s.charAt(row, col), static_cast<uint8_t>(text[i])) << "character " << i;
    if (++col > s.columns()) {
      col = 1;
      ++row;
    }
  }
  EXPECT_EQ(s.cursorRow(), c.cursorRow);
  EXPECT_EQ(s.cursorCol(), c.cursorCol);
  // Text that moved down must have moved whole; characters on the start row would mean it was
  // split.
  if (c.firstRow > c.row) {
    EXPECT_EQ(trimmed(rowText(s, c.row)), "") << "nothing left behind";
  }
}

// Text stays on the row if col + length - 1 is at most the row width. From column 71, 10
// characters end at 80 and fit, leaving the cursor at 81; from column 75 they would end at 84, so
// they start at column 1 of the next row. Text longer than a row also starts there unless the
// cursor is already in column 1. A Newline after an exact fit advances one row, not two.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRule,
    testing::Values(
        LineCase{"Fits", 0, 3, 10, 10, End::Stay, 3, 10, 3, 20},
        LineCase{"FitsThenNewline", 0, 3, 10, 10, End::Newline, 3, 10, 4, 1},
        LineCase{"TooLongForRestOfRow", 0, 3, 75, 10, End::Stay, 4, 1, 4, 11},
        LineCase{"ExactFitLeavesWrapPending", 0, 3, 71, 10, End::Stay, 3, 71, 3, 81},
        LineCase{"ExactFitWithNewlineMovesOneRow", 0, 3, 71, 10, End::Newline, 3, 71, 4, 1},
        LineCase{"LongerThanRowWrapsFromColumnOne", 0, 3, 1, 100, End::Stay, 3, 1, 4, 21},
        LineCase{"LongerThanRowFromMidRow", 0, 3, 5, 100, End::Stay, 4, 1, 5, 21},
        LineCase{"FortyColumnsPauseText", 7, 1, 23, 36, End::Stay, 2, 1, 2, 37},
        LineCase{"FortyColumnsExactFit", 7, 1, 21, 20, End::Stay, 1, 21, 1, 41},
        LineCase{"LastRowNoScrollWithoutLineEnd", 0, 25, 1, 80, End::Stay, 25, 1, 25, 81}),
    [](const testing::TestParamInfo<LineCase>& test) { return std::string(test.param.name); });

TEST(LineRule, PendingWrapMovesOnlyWithTheNextPrint) {
  Screen s = textScreen();
  s.locate(3, 71);
  s.print("0123456789", End::Stay);
  // The full row 3 has not caused a move yet; the next print takes the pending wrap before it
  // writes.
  EXPECT_EQ(s.charAt(4, 1), ' ');
  s.print("x", End::Stay);
  EXPECT_EQ(s.charAt(4, 1), 'x');
  EXPECT_EQ(s.cursorRow(), 4);
  EXPECT_EQ(s.cursorCol(), 2);
}

TEST(LineRule, LastRowFilledWithoutLineEndDoesNotScroll) {
  Screen s = textScreen();
  s.locate(1, 1);
  s.print("top", End::Stay);
  s.locate(25, 1);
  s.print(std::string(80, '='), End::Stay);
  EXPECT_EQ(trimmed(rowText(s, 1)), "top");
  EXPECT_EQ(rowText(s, 25), std::string(80, '='));
}

TEST(LineRule, LineEndOnLastRowScrollsText) {
  Screen s = textScreen();
  s.locate(1, 1);
  s.print("first", End::Stay);
  s.locate(2, 1);
  s.print("second", End::Stay);
  s.locate(25, 1);
  // Scrolling moves the rows up by one: "first" is lost, row 25 is blanked, and the cursor stays
  // on row 25 because there is no row 26.
  s.print("bottom", End::Newline);
  EXPECT_EQ(trimmed(rowText(s, 1)), "second");
  EXPECT_EQ(trimmed(rowText(s, 24)), "bottom");
  EXPECT_EQ(trimmed(rowText(s, 25)), "");
  EXPECT_EQ(s.cursorRow(), 25);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(LineRule, LineEndOnLastRowScrollsPixelsInGraphicsModes) {
  Screen s = playScreen(7);
  s.fillBox(100, 8, 100, 8, 12);   // in text row 2
  s.fillBox(50, 199, 50, 199, 9);  // in text row 25
  s.locate(25, 1);
  s.print("", End::Newline);
  // A text row is 8 pixels high here, so the scroll carries y 8 to 0 and y 199 to 191, and the
  // places they came from become 0.
  EXPECT_EQ(s.pixel(100, 0), 12);
  EXPECT_EQ(s.pixel(100, 8), 0);
  EXPECT_EQ(s.pixel(50, 191), 9);
  EXPECT_EQ(s.pixel(50, 199), 0);
}

// --- numbers ---------------------------------------------------------------------------------

TEST(PrintNumber, SignPlaceDigitsAndTrailingBlank) {
  // A number that is not negative prints a blank where the minus sign would be, and a blank
  // follows the digits in both cases. INT32_MIN is a case of its own because its magnitude does
  // not fit in an int32_t, so plain negation would overflow.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, " 0 "},
      {7, " 7 "},
      {-5, "-5 "},
      {32767, " 32767 "},
      {1000000, " 1000000 "},
      {INT32_MIN, "-2147483648 "},
  };
  for (const auto& [n, expected] : cases) {
    Screen s = textScreen();
    s.locate(4, 5);
    s.printNumber(n, End::Stay);
    EXPECT_EQ(rowText(s, 4).substr(4, expected.size() + 1), expected + " ") << n;
    EXPECT_EQ(s.cursorCol(), 5 + static_cast<int>(expected.size())) << n;
  }
}

TEST(PrintNumber, LineRuleAppliesToTheWholeNumber) {
  Screen s = playScreen(7);
  s.locate(3, 37);
  s.printNumber(12345, End::Stay);  // " 12345 " needs 7 places, 4 are left
  // Sign place, digits and trailing blank move as one piece, so row 3 stays empty instead of
  // holding the first 4 characters.
  EXPECT_EQ(trimmed(rowText(s, 3)), "");
  EXPECT_EQ(rowText(s, 4).substr(0, 7), " 12345 ");
}

TEST(PrintUsing, FormatsFields) {
  struct Case {
    const char* mask;
    int32_t n;
    const char* expected;
  };
  // The commas count towards the field width, so ##,### is 6 places, filled from the right. A
  // number that needs more is printed in full behind a percent sign: -10000 becomes -10,000, which
  // takes 7. The minus sign uses a place of its own, and digits are grouped only if the mask has a
  // comma. Text around the field is copied as it stands.
  const std::vector<Case> cases = {
      {"##,###", 0, "     0"},
      {"##,###", 999, "   999"},
      {"##,###", 1000, " 1,000"},
      {"##,###", 32767, "32,767"},
      {"##,###", 100000, "%100,000"},
      {"##,###", -5, "    -5"},
      {"##,###", -1000, "-1,000"},
      {"##,###", -10000, "%-10,000"},
      {"###,###", 1000000, "%1,000,000"},
      {"###,###", 999999, "999,999"},
      {"#####", 123456, "%123456"},
      {"#####", 1234, " 1234"},
      {"Player 1 score: ###,###", 4321, "Player 1 score:   4,321"},
      {"Total ## pts", 7, "Total  7 pts"},
  };
  for (const Case& c : cases) {
    Screen s = textScreen();
    s.locate(6, 1);
    s.printUsing(c.mask, c.n, End::Stay);
    EXPECT_EQ(trimmed(rowText(s, 6)), c.expected) << c.mask << " with " << c.n;
  }
}

TEST(PrintUsing, EndsTheLineWhenAsked) {
  Screen s = textScreen();
  s.locate(13, 9);
  s.printUsing("Player 1 score: ###,###", 12, End::Newline);
  EXPECT_EQ(s.cursorRow(), 14);
  EXPECT_EQ(s.cursorCol(), 1);
}

// --- tabTo -----------------------------------------------------------------------------------

TEST(TabTo, BlanksUpToTheColumnOrOnTheNextRow) {
  struct Case {
    int fromCol;
    int target;
    int row;  // where the cursor ends, on row 5 or the next
    int col;
  };
  // A target at or right of the cursor stays on row 5, and equal columns write nothing. A target
  // to the left, such as 10 from column 11, moves to row 6 and counts from column 1.
  for (const Case& c : std::vector<Case>{
           {3, 10, 5, 10}, {10, 10, 5, 10}, {11, 10, 6, 10}, {20, 10, 6, 10}, {1, 80, 5, 80}}) {
    Screen s = textScreen();
    for (int row = 5; row <= 6; ++row) {
      s.locate(row, 1);
      // With both rows full of x, a blank found later must have been written by tabTo.
      s.print(std::string(80, 'x'), End::Stay);
    }
    s.locate(5, c.fromCol);
    s.tabTo(c.target);
    EXPECT_EQ(s.cursorRow(), c.row) << c.fromCol << " to " << c.target;
    EXPECT_EQ(s.cursorCol(), c.col) << c.fromCol << " to " << c.target;
    // From 11 to 10 the cursor ends on row 6, so blanks run from column 1 to 9 and the x remain
    // from column 10 to 80, which is 81 - 10 = 71 of them.
    const int firstBlank = c.row == 5 ? c.fromCol : 1;
    const std::string row = rowText(s, c.row);
    EXPECT_EQ(row.substr(firstBlank - 1, c.col - firstBlank), std::string(c.col - firstBlank, ' '))
        << c.fromCol << " to " << c.target;
    EXPECT_EQ(row.substr(c.col - 1), std::string(81 - c.col, 'x'))
        << c.fromCol << " to " << c.target;
    // When the target is on the next row, the rest of row 5 is left as it was, not blanked.
    if (c.row == 6) {
      EXPECT_EQ(rowText(s, 5), std::string(80, 'x'));
    }
  }
}

TEST(TabTo, FramedRowBetweenTwoEdges) {
  Screen s = textScreen();
  s.locate(2, 2);
  s.print("\xBA", End::Stay);
  // The edge went to column 2, so this writes 76 blanks from column 3 to 78 and the second edge
  // lands in column 79.
  s.tabTo(79);
  s.print("\xBA", End::Stay);
  EXPECT_EQ(rowText(s, 2), " \xBA" + std::string(76, ' ') + "\xBA ");
}

// --- drawing ---------------------------------------------------------------------------------

struct DrawCase {
  const char* name;
  std::function<void(Screen&)> draw;
  std::vector<std::pair<int, int>> on;
  // Pixels that must still be 0, many of them just outside the shape, to catch ends that run one
  // too far.
  std::vector<std::pair<int, int>> off;
};

TEST(Drawing, EndsInclusiveOrderFreeRoundedAndClipped) {
  // Halves go to the even neighbour: 10.5 becomes 10 but 31.5 becomes 32. Shapes are cut at the
  // screen edge, not squeezed into it: the box from 310,190 to 330,210 has its right and bottom
  // sides off the screen, so 319,199 stays empty. Likewise, clamping the ends of the line far
  // outside would wrongly paint column 0.
  const std::vector<DrawCase> cases = {
      {"horizontal line",
       [](Screen& s) { s.drawLine(10, 10, 20, 10, 5); },
       {{10, 10}, {15, 10}, {20, 10}},
       {{9, 10}, {21, 10}, {15, 9}}},
      {"line in reverse order",
       [](Screen& s) { s.drawLine(20, 15, 10, 15, 5); },
       {{10, 15}, {20, 15}},
       {{9, 15}, {21, 15}}},
      {"diagonal line",
       [](Screen& s) { s.drawLine(0, 0, 4, 4, 5); },
       {{0, 0}, {2, 2}, {4, 4}},
       {{1, 0}, {5, 5}}},
      {"vertical line",
       [](Screen& s) { s.drawLine(30, 40, 30, 35, 5); },
       {{30, 35}, {30, 40}},
       {{30, 34}, {30, 41}, {31, 38}}},
      {"fractional ends round to nearest",
       [](Screen& s) { s.drawLine(9.6, 20.4, 12.4, 20.4, 5); },
       {{10, 20}, {12, 20}},
       {{9, 20}, {13, 20}, {10, 21}}},
      {"halves round to even",
       [](Screen& s) { s.fillBox(10.5, 30.5, 12.5, 31.5, 5); },
       {{10, 30}, {12, 32}},
       {{9, 30}, {13, 30}, {11, 29}, {11, 33}}},
      {"line leaving the left edge",
       [](Screen& s) { s.drawLine(-5, 5, 5, 5, 5); },
       {{0, 5}, {5, 5}},
       {{6, 5}}},
      {"line leaving the right edge",
       [](Screen& s) { s.drawLine(300, 100, 400, 100, 5); },
       {{300, 100}, {319, 100}},
       {{299, 100}}},
      {"line far outside",
       [](Screen& s) { s.drawLine(-1e9, -1e9, -1e9, 1e9, 5); },
       {},
       {{0, 0}, {0, 199}}},
      {"box outline",
       [](Screen& s) { s.drawBox(10, 10, 14, 14, 5); },
       {{10, 10}, {14, 10}, {10, 14}, {14, 14}, {12, 10}, {10, 12}, {14, 12}, {12, 14}},
       {{12, 12}, {11, 11}, {9, 10}, {15, 14}}},
      {"box in reverse order",
       [](Screen& s) { s.drawBox(14, 14, 10, 10, 5); },
       {{10, 10}, {14, 14}},
       {{12, 12}}},
      {"box across the bottom right corner",
       [](Screen& s) { s.drawBox(310, 190, 330, 210, 5); },
       {{310, 190}, {319, 190}, {310, 199}},
       {{319, 199}, {315, 195}}},
      {"filled box",
       [](Screen& s) { s.fillBox(20, 20, 23, 22, 5); },
       {{20, 20}, {23, 22}, {21, 21}},
       {{19, 20}, {24, 22}, {21, 23}}},
      {"filled box in reverse order",
       [](Screen& s) { s.fillBox(23, 22, 20, 20, 5); },
       {{20, 20}, {23, 22}},
       {{24, 22}}},
      {"filled box across the edge",
       [](Screen& s) { s.fillBox(315, 195, 330, 210, 5); },
       {{315, 195}, {319, 199}},
       {{314, 199}, {319, 194}}},
      {"filled box wholly outside",
       [](Screen& s) { s.fillBox(-20, -20, -1, -1, 5); },
       {},
       {{0, 0}}},
  };
  for (const DrawCase& c : cases) {
    Screen s = playScreen(7);
    c.draw(s);
    for (auto [x, y] : c.on) EXPECT_EQ(s.pixel(x, y), 5) << c.name << " at " << x << "," << y;
    for (auto [x, y] : c.off) EXPECT_EQ(s.pixel(x, y), 0) << c.name << " at " << x << "," << y;
  }
}

TEST(Drawing, WithoutColourUsesTheTextColour) {
  Screen s = playScreen(7);
  s.setColor(14, 1);
  s.drawLine(5, 5, 6, 5);
  s.drawBox(10, 10, 12, 12);
  s.fillBox(20, 20, 21, 21);
  s.drawCircle(50, 50, 3);
  EXPECT_EQ(s.pixel(5, 5), 14);
  EXPECT_EQ(s.pixel(10, 10), 14);
  EXPECT_EQ(s.pixel(21, 21), 14);
  EXPECT_EQ(s.pixel(53, 50), 14);
}

TEST(Drawing, NothingHappensInTextMode) {
  Screen s = textScreen();
  s.locate(1, 1);
  s.print("keep", End::Stay);
  const std::string before = s.textDump();
  s.drawLine(0, 0, 100, 100, 4);
  s.fillBox(0, 0, 639, 399, 4);
  s.drawCircle(10, 10, 5, 4);
  EXPECT_EQ(s.textDump(), before);
  // Text mode has no pixel colour numbers, so pixel answers -1, while pixelRgb still gives the
  // colour shown there.
  EXPECT_EQ(s.pixel(0, 0), -1);
  EXPECT_EQ(s.pixelRgb(0, 0), pcColor(0));
}

TEST(Circle, MonsterRingIsRoundAndSymmetric) {
  Screen s = playScreen(7);
  s.drawCircle(100, 60, 2, 12);
  // The 7 x 7 interior of the cell around the centre.
  const std::vector<std::string> expected = {
      ".......",  //
      "..###..",  //
      ".#...#.",  //
      ".#...#.",  //
      ".#...#.",  //
      "..###..",  //
      ".......",
  };
  std::vector<std::string> actual;
  for (int dy = -3; dy <= 3; ++dy) {
    std::string line;
    for (int dx = -3; dx <= 3; ++dx) line += s.pixel(100 + dx, 60 + dy) == 12 ? '#' : '.';
    actual.push_back(line);
  }
  EXPECT_EQ(actual, expected);
  for (int y = 50; y < 70; ++y) {
    for (int x = 90; x < 110; ++x) {
      // The picture reaches only 3 pixels from the centre; this looks for stray pixels in the
      // surrounding 20 x 20 area.
      if (std::abs(x - 100) > 3 || std::abs(y - 60) > 3) {
        ASSERT_EQ(s.pixel(x, y), 0) << x << "," << y;
      }
    }
  }
}

TEST(Circle, LargeCircleIsFiveSixthsAsTall) {
  Screen s = playScreen(7);
  s.drawCircle(160, 100, 60, 3);
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (s.pixel(x, y) != 3) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      // The centre is 160,100, so x mirrors to 320 - x and y to 200 - y.
      EXPECT_EQ(s.pixel(320 - x, y), 3) << "mirror of " << x << "," << y;
      EXPECT_EQ(s.pixel(x, 200 - y), 3) << "mirror of " << x << "," << y;
    }
  }
  EXPECT_EQ(left, 100);
  EXPECT_EQ(right, 220);
  // The radius of 60 applies across; upright it is 60 x 5 / 6 = 50, which gives rows 50 to 150.
  EXPECT_EQ(top, 50);
  EXPECT_EQ(bottom, 150);
  EXPECT_EQ(s.pixel(160, 100), 0);
}

// --- colours ---------------------------------------------------------------------------------

TEST(Colours, NumbersAboveTheHighestShowAsTheHighest) {
  struct Case {
    int mode;
    int color;
    int stored;
  };
  // Too high a number is held at the highest and does not wrap round: in mode 7, 99 gives 15
  // rather than 99 % 16 = 3, and in mode 1, 4 gives 3 rather than 0.
  for (const Case& c : std::vector<Case>{{7, 15, 15},
                                         {7, 16, 15},
                                         {7, 99, 15},
                                         {7, 12, 12},
                                         {1, 3, 3},
                                         {1, 4, 3},
                                         {1, 12, 3},
                                         {1, 2, 2}}) {
    Screen s = playScreen(c.mode);
    s.fillBox(0, 0, 1, 1, c.color);
    s.drawLine(5, 5, 6, 5, c.color);
    EXPECT_EQ(s.pixel(0, 0), c.stored) << "mode " << c.mode << " colour " << c.color;
    EXPECT_EQ(s.pixel(5, 5), c.stored) << "mode " << c.mode << " colour " << c.color;
  }
  Screen s = playScreen(7);
  s.setColor(40, 1);
  EXPECT_EQ(s.foreground(), 15);
}

// Every pixel of the text cell at (row, col) in graphics modes, as a set of colour numbers.
std::vector<int> cellColours(const Screen& s, int row, int col) {
  std::vector<int> seen;
  // Holds for 8 x 8 cells only, so not for mode 0. Cell 3, 5 covers y 16 to 23 and x 32 to 39.
  for (int y = 8 * (row - 1); y < 8 * row; ++y) {
    for (int x = 8 * (col - 1); x < 8 * col; ++x) {
      if (std::find(seen.begin(), seen.end(), s.pixel(x, y)) == seen.end())
        seen.push_back(s.pixel(x, y));
    }
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(Colours, ModeOneTextIsAlwaysColourThree) {
  Screen s = playScreen(1);
  // In mode 1 the first argument is the background, not the text colour, so neither this call nor
  // setColor(5) changes the 3 used for glyphs.
  s.setColor(0, 1);
  s.locate(3, 5);
  s.print("A", End::Stay);
  s.setColor(5);
  s.print("B", End::Stay);
  EXPECT_EQ(cellColours(s, 3, 5), (std::vector<int>{0, 3}));
  EXPECT_EQ(cellColours(s, 3, 6), (std::vector<int>{0, 3}));
  EXPECT_EQ(s.background(), 5);
}

TEST(Colours, ModeOneBackgroundAndPaletteOne) {
  Screen s = playScreen(1);
  s.setColor(4, 1);
  for (int n = 0; n <= 3; ++n) s.fillBox(n, 0, n, 0, n);
  EXPECT_EQ(s.pixelRgb(0, 0), pcColor(4));
  EXPECT_EQ(s.pixelRgb(1, 0), pcColor(11));  // cyan
  EXPECT_EQ(s.pixelRgb(2, 0), pcColor(13));  // magenta
  EXPECT_EQ(s.pixelRgb(3, 0), pcColor(15));  // white
}

TEST(Colours, ModeSevenBackgroundRecoloursExistingPixels) {
  Screen s = playScreen(7);
  s.setColor(14, 1);
  s.clear();
  s.locate(1, 1);
  s.print("\xDB", End::Stay);  // full block: every pixel of the cell in the text colour
  s.fillBox(100, 100, 100, 100, 4);
  EXPECT_EQ(s.pixelRgb(50, 50), pcColor(1));
  EXPECT_EQ(s.pixelRgb(3, 3), pcColor(14));
  EXPECT_EQ(s.pixelRgb(100, 100), pcColor(4));
  // Pixels hold colour numbers, and 0 is looked up as the current background. The new background
  // therefore shows at 50,50 without another clear, while the pixel with number 4 is unaffected.
  s.setColor(14, 2);
  EXPECT_EQ(s.pixelRgb(50, 50), pcColor(2));
  EXPECT_EQ(s.pixelRgb(100, 100), pcColor(4));
}

TEST(Colours, TextModeCellsKeepTheirColours) {
  Screen s = textScreen();
  s.setColor(4, 1);
  s.clear();
  EXPECT_EQ(s.bgAt(10, 10), 1);
  EXPECT_EQ(s.pixelRgb(0, 0), pcColor(1));
  s.locate(1, 1);
  s.setColor(14, 9);  // background above 7 shows as 7
  s.print("\xDB ", End::Stay);
  // Changes the colours only for later output; the cells already printed must keep 14 and 7.
  s.setColor(15, 0);
  EXPECT_EQ(s.fgAt(1, 1), 14);
  EXPECT_EQ(s.bgAt(1, 2), 7);
  EXPECT_EQ(s.pixelRgb(3, 8), pcColor(14));
  EXPECT_EQ(s.pixelRgb(8 + 3, 8), pcColor(7));
}

// --- modes and displays ----------------------------------------------------------------------

TEST(Modes, DisplayDecidesWhichModesExist) {
  struct Case {
    Display display;
    int mode;
    bool available;
  };
  const std::vector<Case> cases = {
      {Display::Ega, 0, true},  {Display::Ega, 7, true},   {Display::Ega, 1, true},
      {Display::Cga, 0, true},  {Display::Cga, 7, false},  {Display::Cga, 1, true},
      {Display::None, 0, true}, {Display::None, 7, false}, {Display::None, 1, false},
      {Display::Ega, 3, false}, {Display::Ega, -1, false},
  };
  for (const Case& c : cases) {
    Screen s(c.display);
    s.setMode(0);
    s.locate(2, 2);
    s.print("kept", End::Stay);
    // Text printed before the switch tells the outcomes apart: an accepted switch clears it, even
    // from mode 0 to mode 0, and a refused one leaves mode and text as they were.
    const std::string before = s.textDump();
    EXPECT_EQ(s.setMode(c.mode), c.available) << "mode " << c.mode;
    if (c.available) {
      EXPECT_EQ(s.mode(), c.mode);
      EXPECT_EQ(s.columns(), c.mode == 0 ? 80 : 40);
      EXPECT_EQ(trimmed(rowText(s, 2)), "");
    } else {
      EXPECT_EQ(s.mode(), 0);
      EXPECT_EQ(s.textDump(), before);
    }
  }
}

TEST(Modes, SwitchClearsAndHomesTheCursor) {
  Screen s = playScreen(7);
  s.fillBox(0, 0, 319, 199, 9);
  s.locate(10, 10);
  ASSERT_TRUE(s.setMode(1));
  EXPECT_EQ(s.pixel(160, 100), 0);
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorCol(), 1);
  EXPECT_EQ(s.foreground(), 3);
  EXPECT_EQ(s.renderWidth(), 320);
  ASSERT_TRUE(s.setMode(0));
  EXPECT_EQ(s.renderWidth(), 640);
  EXPECT_EQ(s.renderHeight(), 400);
}

TEST(Modes, LocateClampsIntoTheGrid) {
  Screen s = playScreen(7);
  // Row and column are clamped separately, to 1 to 25 and 1 to 40. Column 41, where a full row
  // leaves the cursor, cannot be reached with locate.
  const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases = {
      {{0, 0}, {1, 1}}, {{-5, 50}, {1, 40}}, {{30, 20}, {25, 20}}, {{12, 41}, {12, 40}}};
  for (const auto& [in, out] : cases) {
    s.locate(in.first, in.second);
    EXPECT_EQ(std::make_pair(s.cursorRow(), s.cursorCol()), out);
  }
}

// --- inspection ------------------------------------------------------------------------------

TEST(TextDump, MapsCodePage437ToUnicode) {
  Screen s = textScreen();
  s.locate(1, 1);
  // The zero byte is added as a one-character string, because a literal converted to std::string
  // ends at its first zero. It shows as a blank, and codes 1 and 3 show as glyphs instead of
  // acting as controls.
  s.print(std::string("\xC9\xCD\xBB\xBA\xC8\xBC\xC4\x18\x19\x1A\x1B", 11) + std::string(1, '\0') +
              "Az~\x01\x03\xB0\xDB\xE1",
          End::Stay);
  std::istringstream lines(s.textDump());
  std::string first;
  std::getline(lines, first);
  // 11 line and arrow characters, the blank for the zero byte and 8 more make 20 cells, so 60
  // blanks fill the row to 80.
  EXPECT_EQ(first, "╔═╗║╚╝─↑↓→← Az~☺♥░█ß" + std::string(60, ' '));
  int count = 1;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line, std::string(80, ' '));
    ++count;
  }
  EXPECT_EQ(count, 25);
}

TEST(Render, CursorShowsOnlyWhenVisibleAndAsked) {
  Screen s = textScreen();
  s.setColor(7, 0);
  s.clear();
  s.locate(3, 5);
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // A point in the bottom pixel line of cell 3, 5: x = 35 is within 32 to 39 and y = 47 ends the
  // 16 lines from 32. The cell is blank, so only the cursor can light it.
  const int x = 4 * 8 + 3;
  const int y = 3 * 16 - 1;
  s.setCursorVisible(true);
  s.render(pixels, w, h, true);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  EXPECT_EQ(pixels[y * w + x], pcColor(7));
  // The cursor needs both setCursorVisible(true) on the screen and true in the render call; with
  // either one missing the background shows.
  s.render(pixels, w, h, false);
  EXPECT_EQ(pixels[y * w + x], pcColor(0));
  s.setCursorVisible(false);
  s.render(pixels, w, h, true);
  EXPECT_EQ(pixels[y * w + x], pcColor(0));
}

TEST(Render, CellsShowTheirFontGlyphs) {
  for (int mode : {0, 7}) {
    Screen s = playScreen(mode);
    s.setColor(15, 1);
    s.clear();
    s.locate(2, 3);
    s.print("W", End::Stay);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    s.render(pixels, w, h, false);
    const int ch = mode == 0 ? font::kTextHeight : font::kCellHeight;
    const uint8_t* glyph = mode == 0 ? font::textGlyph('W') : font::cellGlyph('W');
    // An empty glyph would let the comparison below pass on background alone.
    ASSERT_TRUE(std::any_of(glyph, glyph + ch, [](uint8_t row) { return row != 0; }));
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < 8; ++x) {
        // A glyph is one byte per pixel line with the top bit leftmost. Cell 2, 3 starts at x = 2
        // * 8 = 16 and y = ch, one cell height down.
        const uint32_t want = (glyph[y] & (0x80 >> x)) ? pcColor(15) : pcColor(1);
        ASSERT_EQ(pixels[(ch + y) * w + 16 + x], want)
            << "mode " << mode << " at " << x << "," << y;
      }
    }
  }
}

TEST(Version, GrowsWithEveryChangeOfThePicture) {
  const std::vector<std::pair<const char*, std::function<void(Screen&)>>> changes = {
      {"print", [](Screen& s) { s.print("x", End::Stay); }},
      {"printNumber", [](Screen& s) { s.printNumber(3, End::Stay); }},
      {"printUsing", [](Screen& s) { s.printUsing("##", 3, End::Stay); }},
      {"clear", [](Screen& s) { s.clear(); }},
      {"setMode", [](Screen& s) { s.setMode(1); }},
      {"background", [](Screen& s) { s.setColor(14, 4); }},
      {"drawLine", [](Screen& s) { s.drawLine(0, 0, 5, 5); }},
      {"drawBox", [](Screen& s) { s.drawBox(0, 0, 5, 5); }},
      {"fillBox", [](Screen& s) { s.fillBox(0, 0, 5, 5); }},
      {"drawCircle", [](Screen& s) { s.drawCircle(50, 50, 5); }},
      {"cursor", [](Screen& s) { s.setCursorVisible(true); }},
  };
  for (const auto& [name, change] : changes) {
    Screen s = playScreen(7);
    const uint64_t before = s.version();
    change(s);
    // Only growth is required, not a fixed step, so a call may raise the version more than once.
    EXPECT_GT(s.version(), before) << name;
  }
}

}  // namespace
}  // namespace q2
