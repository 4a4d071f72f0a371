/*
 * Checks how script text becomes timed actions, first by calling Script::parse directly and then
 * by running the program on files through the shell. The parser tests compare the sorted lines,
 * their key strokes and the exact error messages; a failed parse must not touch the caller's
 * Script. The last test builds its own folder with unusual files and compares exit status and
 * error output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/headless/headless_frontend.h"
#include "console/keys.h"

namespace q2 {
namespace {

using Kind = ScriptLine::Kind;

TEST(ScriptParse, ReadsEveryCommandWithAbsoluteAndRelativeTimes) {
  // Times are absolute, or with a plus sign count from the preceding command in the text: 0.5,
  // then 0.75, then 1.75. The session also has comment and blank lines, which still count for line
  // numbers, a CRLF ending, and a # that is plain text after type but starts a comment after shot.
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
  // The digit keys have consecutive scan codes, so k1 + 2 is the 3 key.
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
  // The comparison is exact. Adding 0.001 as a double a thousand times does not come to exactly
  // 1.0, so the running time has to be summed in whole units.
  EXPECT_EQ(script.lines.back().time, 1.0);
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

TEST(ScriptParse, MalformedLinesAreNamed) {
  const std::string tooLate = " more than the 1000000 seconds a script may span";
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
      // The PC's letters beyond the US keys type; what the PC has not, cannot.
      {"1 type 5\xe2\x82\xac\n", "demo.txt:1: cannot type '\xe2\x82\xac'"},
      {"1\n", "demo.txt:1: missing command"},
      {"1 quit now\n", "demo.txt:1: unexpected 'now'"},
      {"1 key a b\n", "demo.txt:1: unexpected 'b'"},
      {"+-1 key a\n", "demo.txt:1: bad time '+-1'"},
      {"2000000 key a\n", "demo.txt:1: time '2000000' is" + tooLate},
      {"99999999999999999999999 key a\n",
       "demo.txt:1: time '99999999999999999999999' is" + tooLate},
      {"1000000 key a\n+0.000001 key b\n", "demo.txt:2: time '+0.000001' adds up to" + tooLate},
      {"1 key a\n" + repeated("+400000 key a\n", 3),
       "demo.txt:4: time '+400000' adds up to" + tooLate},
      // Summed without a bound these would overflow the microseconds.
      {repeated("+1000000000 key a\n", 10000),
       "demo.txt:1: time '+1000000000' adds up to" + tooLate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Script script;
    // One line put in beforehand shows whether a failed parse cleared or added to the script.
    script.lines.resize(1);
    std::string error;
    EXPECT_FALSE(Script::parse(c.text, "demo.txt", script, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(script.lines.size(), 1u) << "a failed parse leaves the script alone";
  }
}

TEST(ScriptFile, OnlyARegularFileOfAScriptsSizeIsRead) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "q2_script_files";
  // Clears what an interrupted run left behind; mkfifo would fail on an existing name.
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "huge") << "1 quit\n";
  // One byte over the limit of 4 x 1024 x 1024 = 4194304. The file starts with a valid command, so
  // only its size can be the reason for refusal.
  fs::resize_file(dir / "huge", 4 * 1024 * 1024 + 1);
  std::ofstream(dir / "fine") << "# nothing to do\n";
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--headless --script folder", 2,
       "quorv2: cannot read script 'folder': it is a directory, not a regular file\n"},
      {"--headless --script fifo", 2,
       "quorv2: cannot read script 'fifo': it is a FIFO, not a regular file\n"},
      {"--headless --script /dev/zero", 2,
       "quorv2: cannot read script '/dev/zero': it is a device, not a regular file\n"},
      {"--headless --script huge", 2,
       "quorv2: cannot read script 'huge': it is 4194305 bytes, larger than a script can be "
       "(4194304 bytes at most)\n"},
      {"--headless", 2,
       "quorv2: --headless needs --script FILE or --replay FILE\nTry 'quorv2 --help'.\n"},
      {"--headless --script fine", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The time limit turns a read that blocks (the FIFO) into a failure instead of a hang.
    const std::string command = "cd '" + dir.string() + "' && timeout 20 '" Q2_BINARY "' " +
                                c.args + " >/dev/null 2>errors.txt";
    const int raw = std::system(command.c_str());
    // system returns a wait status, which has to be decoded. If the time limit strikes, timeout
    // exits with 124, which matches no expected status.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    std::ostringstream errors;
    // Each run overwrites errors.txt, so this holds the messages of the current case only.
    errors << std::ifstream(dir / "errors.txt").rdbuf();
    EXPECT_EQ(errors.str(), c.message);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace q2
