/*
 * Each test builds a fresh ConsoleHarness, schedules key presses or a stop at simulated times, and
 * then calls inputLine, which takes those events while it waits. The scheduling has to come first
 * because the call does not return before the line is complete or the program ends. The checks
 * then compare the returned text and read back the screen rows, colours and cursor that the echo
 * left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;

struct FieldCase {
  const char* typed;
  const char* answer;
};

TEST(InputLine, OneFieldRules) {
  // Blanks and tabs around a field are stripped, but quotes protect what is inside: "quoted "
  // keeps its last blank, and the comma in "a, b" is plain text. A missing closing quote makes
  // everything up to Enter part of the field. A quote counts as a delimiter only at the start, so
  // x"y comes back unchanged.
  const FieldCase cases[] = {
      {"hello\r", "hello"},
      {"   two words  \r", "two words"},
      {"\t\t tabbed\r", "tabbed"},
      {"\r", ""},
      {"    \r", ""},
      {"\"a, b\"\r", "a, b"},
      {"  \"quoted \"   \r", "quoted "},
      {"\"no closing, quote  \r", "no closing, quote  "},
      {"x\"y\r", "x\"y"},
      {"abc\b\bx\r", "ax"},
      {"\b\bok\r", "ok"},
  };
  for (const FieldCase& c : cases) {
    ConsoleHarness h;
    h.frontend.typeAt(0.010, c.typed);
    EXPECT_EQ(h.con.inputLine("? "), c.answer) << c.typed;
  }
}

// The program ends (the window closed, the script's quit) in the middle of a line.
TEST(InputLine, EndingTheProgramTakesATypedLineAsEnterWould) {
  const struct {
    const char* typed;
    bool kept;
    const char* answer;
  } cases[] = {
      {"Ann", true, "Ann"}, {"  Bo b ", true, "Bo b"},
      {"", false, ""},      {"x\b", false, ""},  // typed and rubbed out: nothing
      {"a,b", false, ""},                        // Enter would refuse it too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleHarness h;
    h.frontend.typeAt(0.010, c.typed);
    h.frontend.stopAt(0.5);
    if (c.kept) {
      EXPECT_EQ(h.con.inputLine("? "), c.answer);
      // The first inputLine still returns the kept line although the end has already been
      // requested; the request surfaces only at the next wait.
      EXPECT_THROW(h.con.readKey(), QuitRequest) << "every wait after the end ends the program";
      EXPECT_THROW(h.con.delay(1), QuitRequest);
    } else {
      EXPECT_THROW(h.con.inputLine("? "), QuitRequest);
    }
  }
}

TEST(InputLine, RefusedLineSaysRedoFromStartAndAsksAgainBelow) {
  const char* refused[] = {"a,b", "\"quoted\" tail", ",", "\"x\"y"};
  for (const char* line : refused) {
    ConsoleHarness h;
    h.con.locate(5, 10);
    h.frontend.typeAt(0.010, std::string(line) + "\r");
    h.frontend.typeAt(0.100, "fine\r");
    EXPECT_EQ(h.con.inputLine("Name? "), "fine") << line;
    // The first prompt starts at column 10, hence the nine blanks, while the repeated one starts
    // at column 1 of row 7.
    EXPECT_EQ(h.row(5), "         Name? " + std::string(line));
    EXPECT_EQ(h.row(6), "Redo from start");
    EXPECT_EQ(h.row(7), "Name? fine");
    EXPECT_EQ(h.con.screen().cursorRow(), 8);
    EXPECT_EQ(h.con.screen().cursorCol(), 1);
  }
}

TEST(InputLine, EchoesInCurrentColoursAndBackspaceNeverErasesThePrompt) {
  ConsoleHarness h;
  h.con.setColor(10, 4);
  h.con.locate(3, 1);
  // The first backspace meets an empty line and the third after "ab" is one too many. Neither may
  // move into the four-column prompt, so "cd" starts at column 5.
  h.frontend.typeAt(0.010, "\bab\b\b\bcd\r");
  EXPECT_EQ(h.con.inputLine("Go: "), "cd");
  EXPECT_EQ(h.row(3), "Go: cd");
  EXPECT_EQ(h.con.screen().fgAt(3, 5), 10);
  EXPECT_EQ(h.con.screen().bgAt(3, 5), 4);
}

TEST(InputLine, BackspacedCharactersAreBlankedOnScreen) {
  ConsoleHarness h;
  h.frontend.typeAt(0.010, "wxyz\b\b\r");
  EXPECT_EQ(h.con.inputLine(""), "wx");
  EXPECT_EQ(h.row(1), "wx");
}

TEST(InputLine, StayOnRowLeavesCursorAfterEcho) {
  ConsoleHarness h;
  h.con.locate(22, 37);
  h.frontend.typeAt(0.010, "Ann\r");
  EXPECT_EQ(h.con.inputLine(" ", true), "Ann");
  EXPECT_EQ(h.con.screen().cursorRow(), 22);
  // The one-blank prompt takes column 37 and "Ann" takes 38 to 40.
  EXPECT_EQ(h.con.screen().cursorCol(), 41);
}

TEST(InputLine, CursorVisibleOnlyWhileEditingAndKeysWithoutCharacterIgnored) {
  ConsoleHarness h;
  bool visibleWhileTyping = false;
  h.con.defineKey(15, 0, scan::kF1);
  // The trap handler runs inside the blocking inputLine call, which is how the test can sample the
  // cursor during editing.
  h.con.onKey(15, [&] { visibleWhileTyping = h.con.screen().cursorVisible(); });
  h.con.setKeyTrap(15, Trap::On);
  h.frontend.keyAt(0.010, "f1");
  h.frontend.keyAt(0.020, "up");
  h.frontend.keyAt(0.030, "f2");
  h.frontend.typeAt(0.040, "7\r");
  EXPECT_EQ(h.con.inputLine(""), "7");
  EXPECT_TRUE(visibleWhileTyping);
  EXPECT_FALSE(h.con.screen().cursorVisible());
  EXPECT_EQ(h.row(1), "7");
}

TEST(InputLine, KeepsAtMost255Characters) {
  ConsoleHarness h;
  // The 45 surplus characters are dropped, yet the Enter behind them must still end the line.
  h.frontend.typeAt(0.010, std::string(300, 'k') + "\r");
  EXPECT_EQ(h.con.inputLine(""), std::string(255, 'k'));
}

}  // namespace
}  // namespace q2
