#include <gtest/gtest.h>

#include <string>

#include "console/headless/headless_frontend.h"
#include "console/keys.h"

namespace q2 {
namespace {

using Kind = ScriptLine::Kind;

TEST(ScriptParse, ReadsEveryCommandWithAbsoluteAndRelativeTimes) {
  const std::string text =
      "# a session\n"
      "\n"
      "0.5 key enter\n"
      "+0.25 type Hi #1\n"
      "  +1 shot title.png   # after the dialog\n"
      "0.1 key shift+up\r\n"
      "0.75 dump screen.txt\n"
      "\t\n"
      "3 quit\n";
  Script script;
  std::string error;
  ASSERT_TRUE(Script::parse(text, script, error)) << error;
  ASSERT_EQ(script.lines.size(), 6u);

  struct Expected {
    double time;
    Kind kind;
    int lineNumber;
    std::string argument;
  };
  // Sorted by time; 0.75 (line 4) stays before 0.75 (line 7) because it came first.
  const Expected expected[] = {
      {0.1, Kind::Key, 6, ""},
      {0.5, Kind::Key, 3, ""},
      {0.75, Kind::Type, 4, "Hi #1"},
      {0.75, Kind::Dump, 7, "screen.txt"},
      {1.75, Kind::Shot, 5, "title.png"},
      {3.0, Kind::Quit, 9, ""},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(script.lines[i].time, expected[i].time);
    EXPECT_EQ(script.lines[i].kind, expected[i].kind);
    EXPECT_EQ(script.lines[i].lineNumber, expected[i].lineNumber);
    EXPECT_EQ(script.lines[i].argument, expected[i].argument);
  }

  ASSERT_EQ(script.lines[0].keys.size(), 1u);
  EXPECT_EQ(script.lines[0].keys[0].scanCode, scan::kUp);
  EXPECT_TRUE(script.lines[0].keys[0].extended);
  EXPECT_TRUE(script.lines[0].keys[0].shift);
  ASSERT_EQ(script.lines[1].keys.size(), 1u);
  EXPECT_EQ(script.lines[1].keys[0].scanCode, scan::kEnter);

  const auto& typed = script.lines[2].keys;
  ASSERT_EQ(typed.size(), 5u);
  EXPECT_EQ(typed[0].scanCode, scan::kH);
  EXPECT_TRUE(typed[0].shift);
  EXPECT_EQ(typed[1].scanCode, scan::kI);
  EXPECT_FALSE(typed[1].shift);
  EXPECT_EQ(typed[2].scanCode, scan::kSpace);
  EXPECT_EQ(typed[3].scanCode, scan::k1 + 2);  // '#' is Shift+3
  EXPECT_TRUE(typed[3].shift);
  EXPECT_EQ(typed[4].scanCode, scan::k1);
}

TEST(ScriptParse, RelativeTimesAddUpWithoutDrift) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "+0.001 key a\n";
  Script script;
  std::string error;
  ASSERT_TRUE(Script::parse(text, script, error)) << error;
  EXPECT_EQ(script.lines.back().time, 1.0);
}

TEST(ScriptParse, MalformedLinesAreNamed) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"1 key a\n2 jump\n", "demo.txt:2: unknown command 'jump'"},
      {"\n\nsoon key a\n", "demo.txt:3: bad time 'soon'"},
      {"-1 key a\n", "demo.txt:1: bad time '-1'"},
      {"1e2 key a\n", "demo.txt:1: bad time '1e2'"},
      {"+ key a\n", "demo.txt:1: bad time '+'"},
      {"1 key foo\n", "demo.txt:1: unknown key 'foo'"},
      {"1 key\n", "demo.txt:1: missing key name"},
      {"1 shot\n", "demo.txt:1: missing file for shot"},
      {"1 dump # later\n", "demo.txt:1: missing file for dump"},
      {"1 type\n", "demo.txt:1: missing text to type"},
      {"1 type caf\xc3\xa9\n", "demo.txt:1: cannot type '\xc3'"},
      {"1\n", "demo.txt:1: missing command"},
      {"1 quit now\n", "demo.txt:1: unexpected 'now'"},
      {"1 key a b\n", "demo.txt:1: unexpected 'b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Script script;
    script.lines.resize(1);
    std::string error;
    EXPECT_FALSE(Script::parse(c.text, "demo.txt", script, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(script.lines.size(), 1u) << "a failed parse leaves the script alone";
  }
}

}  // namespace
}  // namespace q2
