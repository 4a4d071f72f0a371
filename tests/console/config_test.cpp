/*
 * Checks how settings text becomes a Config and how a Config goes to disk and back. The first
 * tests pass text through the parse helper, which returns the values and hands over the warnings
 * as one string, while the later ones use readConfig, writeConfig and formatConfig on paths. A bad
 * line should cost one warning and leave the rest of the text in force, so warnings are compared
 * whole, line numbers included.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace q2 {
namespace {

namespace fs = std::filesystem;

// The name q.conf serves as the label in front of each message, as in "quorv2: q.conf:3:". The old
// content of warnings is overwritten, so an empty string afterwards means that this call reported
// nothing.
Config parse(const std::string& text, std::string& warnings) {
  std::ostringstream out;
  const Config c = parseConfig(text, "q.conf", out);
  warnings = out.str();
  return c;
}

TEST(Config, ReadsEverySetting) {
  std::string warnings;
  const Config c = parse(
      "# a comment\n"
      "[window]\n"
      "width = 1024\n"
      "height=768\n"
      "x = -20\n"
      "y = 40 ; on the second screen\n"
      "fullscreen = yes\n"
      "scaling = integer\n"
      "pause_when_inactive = off\n"
      "mute_when_inactive = 0\n"
      "\n"
      "[sound]\n"
      "volume = 35\n"
      "mute = true\n"
      "[gamepad]\n"
      "mapping = 03000000de2800000112000001000000,Pad One,a:b0,b:b1,platform:Linux\n"
      "mapping = 03000000de2800000212000001000000,Pad Two,a:b1,b:b0\n"
      "[online]\n"
      "server = games.example.org:8023\n",
      warnings);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(c.onlineServer, "games.example.org:8023");
  EXPECT_EQ(c.width, 1024);
  EXPECT_EQ(c.height, 768);
  EXPECT_EQ(c.x, -20);
  // The remark after the semicolon has to go before the number is read, because text left after
  // the digits makes a value bad, as 12px does in the next test.
  EXPECT_EQ(c.y, 40);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.scaling, Scaling::Integer);
  EXPECT_FALSE(c.pauseWhenInactive);
  EXPECT_FALSE(c.muteWhenInactive);
  EXPECT_EQ(c.volume, 35);
  EXPECT_TRUE(c.mute);
  // A repeated mapping line adds an entry instead of replacing the one before. The size is
  // asserted because the next line indexes the second entry.
  ASSERT_EQ(c.gamepadMappings.size(), 2u);
  EXPECT_EQ(c.gamepadMappings[1], "03000000de2800000212000001000000,Pad Two,a:b1,b:b0");
}

TEST(Config, EachBadLineIsReportedOnceWithItsNumberAndTheDefaultUsed) {
  std::string warnings;
  const Config c = parse(
      "[window]\n"
      "width = 640\n"
      "width = huge\n"
      "height = 10\n"
      "fullscreen = maybe\n"
      "x = 12px\n"
      "y = 5\n"
      "scaling = smooth\n"
      "just words\n"
      "[sound\n"
      "volume = 101\n"
      "colour = red\n"
      "[gamepad]\n"
      "mapping = nonsense\n"
      "[sound]\n"
      "mute = true\n",
      warnings);
  EXPECT_EQ(warnings,
            "quorv2: q.conf:3: bad value 'huge' for width (64-16384); using 640\n"
            "quorv2: q.conf:4: bad value '10' for height (64-16384); using 480\n"
            "quorv2: q.conf:5: bad value 'maybe' for fullscreen (true or false); using false\n"
            "quorv2: q.conf:6: bad value '12px' for x (a whole number); the window is centred\n"
            "quorv2: q.conf:8: bad value 'smooth' for scaling (sharp or integer); using sharp\n"
            "quorv2: q.conf:9: 'just words' is not a setting (name = value); ignored\n"
            "quorv2: q.conf:10: '[sound' is not a [section]; ignored\n"
            "quorv2: q.conf:11: unknown setting 'volume' in [window]; ignored\n"
            "quorv2: q.conf:12: unknown setting 'colour' in [window]; ignored\n"
            "quorv2: q.conf:14: bad value 'nonsense' for mapping (GUID,name,bindings); ignored\n");
  const Config defaults;
  EXPECT_EQ(c.width, defaults.width);
  EXPECT_EQ(c.height, defaults.height);
  EXPECT_FALSE(c.fullscreen);
  // An empty x stands for a centred window. The coordinates are independent: y keeps its 5
  // although x was bad.
  EXPECT_FALSE(c.x.has_value());
  EXPECT_EQ(c.y, 5);
  EXPECT_EQ(c.scaling, Scaling::Sharp);
  EXPECT_EQ(c.volume, defaults.volume);
  EXPECT_TRUE(c.gamepadMappings.empty());
  EXPECT_TRUE(c.mute) << "the lines after the bad ones still count";
}

TEST(Config, MissingLinesAndAMissingFileGiveTheDefaults) {
  std::string warnings;
  const Config c = parse("[window]\nwidth = 800\n", warnings);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(c.width, 800);
  const Config d;
  EXPECT_EQ(c.height, d.height);
  EXPECT_EQ(c.volume, d.volume);
  EXPECT_TRUE(c.pauseWhenInactive);
  EXPECT_TRUE(c.muteWhenInactive);

  std::ostringstream out;
  // A file that does not exist is no error: it gives the defaults without a warning.
  const Config none = readConfig("/nonexistent/quorv2.conf", out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(none.width, d.width);
  EXPECT_FALSE(none.x.has_value());
}

TEST(Config, WhatIsWrittenReadsBackTheSameAndReplacesTheOldFileWhole) {
  const fs::path dir = fs::temp_directory_path() / ("q2conf" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Neither the folder nor "deeper" exists at this point, so writeConfig has to make both.
  const std::string path = (dir / "deeper" / "quorv2.conf").string();
  Config c;
  c.width = 1000;
  c.height = 750;
  c.x = 3;
  c.fullscreen = true;
  c.scaling = Scaling::Integer;
  c.volume = 0;
  c.mute = true;
  c.muteWhenInactive = false;
  c.gamepadMappings = {"03000000de2800000112000001000000,Pad,a:b0,b:b1,platform:Linux"};
  c.onlineServer = "games.example.org:8023";
  std::string error;
  ASSERT_TRUE(writeConfig(path, c, error)) << error;
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  std::ostringstream warnings;
  const Config back = readConfig(path, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(formatConfig(back), formatConfig(c));
  EXPECT_EQ(back.x, 3);
  EXPECT_FALSE(back.y.has_value()) << "an empty y reads as centred";
  EXPECT_EQ(back.onlineServer, c.onlineServer);

  // A folder that cannot be written keeps the old file as it was.
  ::chmod(dir.c_str(), 0500);
  ::chmod((dir / "deeper").c_str(), 0500);
  // The new width tells the two outcomes apart: the file must still read 1000 after the refused
  // write, where a write that got through would give 2000.
  c.width = 2000;
  if (::access((dir / "deeper").c_str(), W_OK) != 0) {  // root writes anywhere
    EXPECT_FALSE(writeConfig(path, c, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(readConfig(path, warnings).width, 1000);
  }
  ::chmod((dir / "deeper").c_str(), 0700);
  ::chmod(dir.c_str(), 0700);

  // A regular file standing where a folder is needed makes the write fail for root too, which the
  // permission bits above cannot do.
  const fs::path blocker = dir / "file";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(writeConfig((blocker / "quorv2.conf").string(), c, error));
  EXPECT_NE(error.find(blocker.string()), std::string::npos) << error;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace q2
