/*
 * Checks how command line words become an OptionsResult, and what the help text must mention.
 * parseOptions takes the words without the program's name and gives back filled options or an
 * error, with ok() telling which. Accepted lines are compared field by field; refused ones run
 * through a table that pairs the words with the exact message expected. Options are judged
 * together as well as singly, so some table rows hold only well-formed values and are refused for
 * their combination.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q2 {
namespace {

TEST(Options, DefaultsWithoutArguments) {
  const OptionsResult r = parseOptions({});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.options.headless);
  EXPECT_EQ(r.options.display, Display::Ega);
  // The seed and the scale are optionals, so "not given" stays distinct from a number the player
  // typed.
  EXPECT_FALSE(r.options.seed.has_value());
  // The clock is kept as seconds since midnight: 12 * 3600 = 43200 is noon.
  EXPECT_EQ(r.options.clockAtStart, 12 * 3600.0);
  EXPECT_FALSE(r.options.scale.has_value()) << "the window's remembered size counts";
  EXPECT_EQ(r.options.dataDir, "");
  EXPECT_FALSE(r.options.fullscreen);
  EXPECT_FALSE(r.options.mute);
}

TEST(Options, ReadsEveryOption) {
  // Both spellings are mixed on purpose: the value as the next word (--script s.txt) and after an
  // equals sign (--wav=out.wav). --scale and --fullscreen are accepted beside --headless, whereas
  // --trace is refused there.
  const OptionsResult r = parseOptions({"--headless", "--script", "s.txt", "--wav=out.wav",
                                        "--display", "cga", "--seed", "4294967295", "--clock",
                                        "23:59:58", "--mute", "--scale=3", "--fullscreen"});
  ASSERT_TRUE(r.ok()) << r.error;
  const Options& o = r.options;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.scriptPath, "s.txt");
  EXPECT_EQ(o.wavPath, "out.wav");
  EXPECT_EQ(o.display, Display::Cga);
  // This is 2^32 - 1, the top of the seed's range; the table of refusals below holds the next
  // number, 4294967296.
  EXPECT_EQ(o.seed, 4294967295u);
  // 82800 + 3540 + 58 = 86398 seconds, two short of a whole day.
  EXPECT_EQ(o.clockAtStart, 23 * 3600.0 + 59 * 60 + 58);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.fullscreen);

  EXPECT_EQ(parseOptions({"--display=none"}).options.display, Display::None);
  // Zero is a real seed: comparing with 0u holds only if the optional has a value, so an empty
  // seed would fail here.
  EXPECT_EQ(parseOptions({"--seed", "0"}).options.seed, 0u);
  EXPECT_TRUE(parseOptions({"--help"}).options.help);
  EXPECT_TRUE(parseOptions({"--version"}).options.version);
  EXPECT_EQ(parseOptions({"--trace", "t.txt"}).options.tracePath, "t.txt");
  EXPECT_EQ(parseOptions({"--record=g.q2r"}).options.recordPath, "g.q2r");
  EXPECT_EQ(parseOptions({"--headless", "--replay", "g.q2r"}).options.replayPath, "g.q2r");
  // The folder is kept as typed; making "." absolute is left to dataFolder, which has its own
  // tests.
  EXPECT_EQ(parseOptions({"--data-dir", "."}).options.dataDir, ".");
  EXPECT_EQ(parseOptions({"--headless", "--data-dir=/tmp/x"}).options.dataDir, "/tmp/x");
}

TEST(Options, RejectsUnknownOptionsAndBadValues) {
  // The bad --clock values come with --headless because the option is refused without it, and the
  // row would then get that message instead of the one about the value. Ranges are tried at their
  // edges: 0 and 17 around 1-16, 24:00:00 just past the last second of the day. "9:00:00" shows
  // that the hour needs two digits.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--fast"}, "unknown option '--fast'"},
      {{"maze.txt"}, "unexpected argument 'maze.txt'"},
      {{"--display", "vga"}, "bad value 'vga' for --display (ega, cga or none)"},
      {{"--display"}, "option '--display' needs ega, cga or none"},
      {{"--seed", "-1"}, "bad value '-1' for --seed (a whole number 0-4294967295)"},
      {{"--seed", "4294967296"}, "bad value '4294967296' for --seed (a whole number 0-4294967295)"},
      {{"--seed", "12x"}, "bad value '12x' for --seed (a whole number 0-4294967295)"},
      {{"--headless", "--clock", "24:00:00"},
       "bad value '24:00:00' for --clock (HH:MM:SS, 00:00:00-23:59:59)"},
      {{"--headless", "--clock", "9:00:00"},
       "bad value '9:00:00' for --clock (HH:MM:SS, 00:00:00-23:59:59)"},
      {{"--headless", "--clock", "12:60:00"},
       "bad value '12:60:00' for --clock (HH:MM:SS, 00:00:00-23:59:59)"},
      {{"--scale", "0"}, "bad value '0' for --scale (1-16)"},
      {{"--scale", "17"}, "bad value '17' for --scale (1-16)"},
      {{"--scale"}, "option '--scale' needs a number"},
      {{"--headless", "--script"}, "option '--script' needs a file"},
      {{"--headless", "--wav="}, "option '--wav' needs a file"},
      {{"--mute=yes"}, "option '--mute' takes no value"},
      {{"--script", "s.txt"}, "option '--script' needs --headless"},
      {{"--wav", "o.wav"}, "option '--wav' needs --headless"},
      {{"--clock", "08:00:00"}, "option '--clock' needs --headless"},
      {{"--trace"}, "option '--trace' needs a file"},
      {{"--data-dir"}, "option '--data-dir' needs a folder"},
      {{"--data-dir="}, "option '--data-dir' needs a folder"},
      {{"--headless", "--trace=t.txt"}, "option '--trace' is for the window, not --headless"},
      {{"--record"}, "option '--record' needs a file"},
      {{"--replay="}, "option '--replay' needs a file"},
      {{"--record", "a.q2r", "--replay", "b.q2r"},
       "options '--record' and '--replay' do not go together"},
      {{"--replay", "b.q2r", "--display", "ega"},
       "a replay starts as it was recorded: no '--seed', '--display' or '--clock'"},
      {{"--headless", "--replay", "b.q2r", "--clock", "10:00:00"},
       "a replay starts as it was recorded: no '--seed', '--display' or '--clock'"},
      {{"--watch"}, "option '--watch' needs a code or ADDRESS/CODE"},
      {{"--join", "ABCD-EFGH", "--watch", "ABCD-EFGH"},
       "options '--host', '--join' and '--watch' do not go together"},
      {{"--watch", "ABCD-EFGH", "--seed", "5"},
       "a watcher follows the host's game: no '--replay', '--seed', '--display' or '--clock'"},
  };
  for (const auto& c : cases) {
    // Prints the words of the failing row, since the assertions below have the same line number
    // for all rows.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const OptionsResult r = parseOptions(c.args);
    EXPECT_FALSE(r.ok());
    // The whole message is compared, so a change to a range or to the wording in the parser must
    // be made in the table too.
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Options, HelpNamesEveryOptionAndTheControls) {
  const std::string help = helpText();
  for (const char* word :
       {"--headless", "--script", "--wav",         "--display",   "--seed",     "--clock",
        "--mute",     "--scale",  "--fullscreen",  "--trace",     "--data-dir", "--record",
        "--replay",   "--help",   "--version",     "arrows",      "E S D F",    "pause",
        "quit",       "gamepads", "XDG_DATA_HOME", "quorv2.conf", "F9",         "F10",
        "F11",        "F12",      "screenshot"}) {
    // A plain substring search: the word may stand anywhere in the help, and the message names the
    // one that is absent.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // A code to join or watch may carry the address of the host's own server.
  for (const char* word : {"--host", "--join [ADDRESS/]CODE", "--watch [ADDRESS/]CODE"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace q2
