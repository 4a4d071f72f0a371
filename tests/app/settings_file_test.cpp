/*
 * Checks the settings file from text to Config and back. parseConfig reads text and writes its
 * warnings to a stream, formatConfig gives a Config as text, and updateConfigText fits changed
 * values into the player's own text. readConfig and writeConfig do this on disk, and readConfig
 * also tells whether the file is usable. The rule behind many of these tests is that the player's
 * file belongs to the player: unknown lines, comments and spacing stay, and a file that could not
 * be read is not overwritten. The ConfigFile fixture gives the later disk tests a fresh folder.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Fixes the file name as "q.conf", which is why the expected warnings begin with "quorv2: q.conf:"
// and a line number.
Config parse(const std::string& text, std::string& warnings) {
  std::ostringstream out;
  Config c = parseConfig(text, "q.conf", out);
  warnings = out.str();
  return c;
}

TEST(Config, ReadsEverySetting) {
  std::string warnings;
  // The sample mixes the accepted forms: spaces around the equals sign or none, a comment after a
  // value, and yes, true, off and 0 as truth values. mapping is the one name that may be repeated
  // to add entries; for other settings a later line replaces the earlier one.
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
  EXPECT_EQ(c.y, 40);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.scaling, Scaling::Integer);
  EXPECT_FALSE(c.pauseWhenInactive);
  EXPECT_FALSE(c.muteWhenInactive);
  EXPECT_EQ(c.volume, 35);
  EXPECT_TRUE(c.mute);
  // Asserted rather than expected, because the next line indexes the second entry.
  ASSERT_EQ(c.gamepadMappings.size(), 2u);
  EXPECT_EQ(c.gamepadMappings[1], "03000000de2800000212000001000000,Pad Two,a:b1,b:b0");
}

TEST(Config, EachBadLineIsReportedOnceWithItsNumberAndTheDefaultUsed) {
  std::string warnings;
  // "[sound" without its bracket does not open a section, so the lines after it still count as
  // [window]. That is why "volume = 101" is reported as an unknown setting there and not as out of
  // range. The proper [sound] further down takes effect again.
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
  // The bad second width does not fall back to the 640 of the line before it but to the default,
  // which is the same number here.
  EXPECT_EQ(c.width, defaults.width);
  EXPECT_EQ(c.height, defaults.height);
  EXPECT_FALSE(c.fullscreen);
  // A bad position leaves the optional empty, which means a centred window, while the good y two
  // lines on is kept.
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
  // A missing file is the normal state before the first save, so it brings no warning and stays
  // usable; with usable false, writeConfig could never create it.
  const ConfigRead none = readConfig("/nonexistent/quorv2.conf", out);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(none.usable) << "a missing file is written at the end";
  EXPECT_EQ(none.config.width, d.width);
  EXPECT_FALSE(none.config.x.has_value());
}

TEST(Config, WhatIsWrittenReadsBackTheSameAndReplacesTheOldFileWhole) {
  const fs::path dir = fs::temp_directory_path() / ("q2conf" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Neither folder exists yet, so writeConfig has to make both before it can write.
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
  // The temporary name beside the file must be gone once the write has succeeded.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  std::ostringstream warnings;
  const Config back = readConfig(path, warnings).config;
  EXPECT_EQ(warnings.str(), "");
  // Comparing the formatted texts covers all that formatConfig writes, without listing the fields
  // here.
  EXPECT_EQ(formatConfig(back), formatConfig(c));
  EXPECT_EQ(back.x, 3);
  EXPECT_FALSE(back.y.has_value()) << "an empty y reads as centred";
  EXPECT_EQ(back.onlineServer, c.onlineServer);

  // A folder that cannot be written keeps the old file as it was.
  ::chmod(dir.c_str(), 0500);
  ::chmod((dir / "deeper").c_str(), 0500);
  // The new width exists only in memory; after the refused write the file must still say 1000.
  c.width = 2000;
  if (::access((dir / "deeper").c_str(), W_OK) != 0) {  // root writes anywhere
    EXPECT_FALSE(writeConfig(path, c, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(readConfig(path, warnings).config.width, 1000);
  }
  ::chmod((dir / "deeper").c_str(), 0700);
  ::chmod(dir.c_str(), 0700);

  const fs::path blocker = dir / "file";
  std::ofstream(blocker) << "x";
  // The parent of this path is a plain file, so the folder cannot be made, for root either.
  EXPECT_FALSE(writeConfig((blocker / "quorv2.conf").string(), c, error));
  EXPECT_NE(error.find(blocker.string()), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(Config, MessagesShowControlBytesEscapedAndTellOfANulInAKey) {
  std::string warnings;
  using namespace std::string_literals;
  // The s suffix keeps the text after the NUL, where a plain literal would end at it. "sh\x9b" is
  // split from "ader" because a hex escape takes in all hex digits that follow, and a, d and e are
  // such digits. The semicolon in "]0;owned" has no space before it and stays part of the value,
  // so it starts no comment.
  const Config c = parse(
      "[window]\n"
      "width = \x1b]0;owned\x07\n"
      "wid\0th = 800\n"
      "sh\x9b"
      "ader = na\xc3\xafve\n"
      "\x1b[2J\n"s,
      warnings);
  // Control bytes and the lone \x9b are shown as escapes, so printing a warning cannot send
  // commands to the terminal. The position of the NUL counts from 1: w, i, d, then the NUL as byte
  // 4.
  EXPECT_EQ(warnings,
            "quorv2: q.conf:2: bad value '\\x1B]0;owned\\x07' for width (64-16384); using 640\n"
            "quorv2: q.conf:3: a NUL byte in 'wid\\x00th = 800' (at byte 4); ignored\n"
            "quorv2: q.conf:4: unknown setting 'sh\\x9Bader' in [window]; ignored\n"
            "quorv2: q.conf:5: '\\x1B[2J' is not a setting (name = value); ignored\n");
  EXPECT_EQ(warnings.find('\x1b'), std::string::npos);
  EXPECT_EQ(c.width, 640) << "nothing is taken from a line with a NUL in it";
}

// The player's file, and what one run's changes make of it.
TEST(Config, AnUpdateChangesOnlyTheGamesValuesInTheirOwnLines) {
  // Holds things the update must carry over: a setting and a section the game does not know, a
  // trailing comment, uneven spacing, an empty value and a colon in place of the equals sign.
  const std::string mine =
      "# my settings\n"
      "[window]\n"
      "shader = crt\n"
      "width = 800   ; as on the laptop\n"
      "height=600\n"
      "x =\n"
      "\n"
      "[extra]\n"
      "theme = dark\n"
      "[sound]\n"
      "volume: 40\n";
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    std::string text;
    void (*change)(Config&);
    std::string expected;
  };
  // Only a value that differs from what the text gives is written, and only the value's part of
  // the line is replaced. A new line goes after the last setting of its section, before blank
  // lines and comments, with the line ending the file uses: the "\r\n" case keeps "\r\n"
  // throughout.
  const Case cases[] = {
      {"nothing changed", mine, [](Config&) {}, mine},
      {"changed in place", mine,
       [](Config& c) {
         c.width = 1024;
         c.height = 768;
         c.x = 30;
         c.volume = 70;
       },
       "# my settings\n"
       "[window]\n"
       "shader = crt\n"
       "width = 1024   ; as on the laptop\n"
       "height=768\n"
       "x = 30\n"
       "\n"
       "[extra]\n"
       "theme = dark\n"
       "[sound]\n"
       "volume: 70\n"},
      {"missing lines join their sections, a missing section comes at the end",
       "[window]\r\nwidth = 800\r\n\r\n; the end\r\n",
       [](Config& c) {
         // Set in the order y, x, yet expected as x, y: added lines follow the order of the
         // settings, not of the changes.
         c.y = -5;
         c.x = 7;
         c.mute = true;
       },
       "[window]\r\nwidth = 800\r\nx = 7\r\ny = -5\r\n\r\n; the end\r\n\r\n[sound]\r\nmute = "
       "true\r\n"},
      {"a line that could not be read stays, the new value after it",
       "[window]\nwidth = huge\nfullscreen = maybe ; ?\n",
       [](Config& c) {
         // The bad width line gave 640, so 900 is a change and gets its own line below. As the
         // last line for a name is the one that counts, reading the file again gives 900.
         c.width = 900;
         c.fullscreen = false;  // what the bad line gave: no change
       },
       "[window]\nwidth = huge\nwidth = 900\nfullscreen = maybe ; ?\n"},
      {"the last of two lines is the one read, and the one changed",
       "[window]\nwidth = 700\nwidth = 800", [](Config& c) { c.width = 640; },
       "[window]\nwidth = 700\nwidth = 640"},
      {"no final line end", "[sound]\nvolume = 10", [](Config& c) { c.mute = true; },
       "[sound]\nvolume = 10\nmute = true\n"},
      {"a centred window", "[window]\nx = 5 ; left\n", [](Config& c) { c.x.reset(); },
       "[window]\nx = ; left\n"},
      {"an empty value before a comment", "[window]\ny = ; centred\n", [](Config& c) { c.y = 12; },
       "[window]\ny = 12 ; centred\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::ostringstream ignored;
    // Starting from the values the text itself gives makes the lambda's changes the only
    // differences. The warnings about bad lines do not matter here and are dropped.
    Config c = parseConfig(k.text, "q.conf", ignored);
    k.change(c);
    const std::string updated = updateConfigText(k.text, c);
    EXPECT_EQ(updated, k.expected);
    // The expected text alone would not show that it is read as meant, so the result is parsed
    // again and compared with the wanted settings.
    EXPECT_EQ(formatConfig(parseConfig(updated, "q.conf", ignored)), formatConfig(c))
        << "the update reads back as the values written";
  }
}

}  // namespace
}  // namespace q2

namespace q2 {
namespace {

// Gives each test an empty folder and a path in it where no file exists yet; a test plants there
// what it needs.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q2conffile" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "quorv2.conf").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads in binary so that line endings are compared as they are. A file that cannot be opened
  // gives an empty string, which fails a comparison with real text.
  static std::string bytesOf(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir;
  std::string path;
};

TEST_F(ConfigFile, ThePlayersFileIsUpdatedInPlaceAndNotWrittenWhenNothingChanged) {
  const std::string mine = "# mine\n[window]\nshader = crt\nwidth = 800\n\n[extra]\ntheme = dark\n";
  std::ofstream(path, std::ios::binary) << mine;
  // Despite its name, inode holds the permission bits, compared at the end; the inode numbers are
  // in before and after.
  const auto inode = fs::status(path).permissions();
  struct stat before {};
  ::stat(path.c_str(), &before);
  std::ostringstream warnings;
  Config c = readConfig(path, warnings).config;
  std::string error;
  ASSERT_TRUE(writeConfig(path, c, error)) << error;
  struct stat after {};
  ::stat(path.c_str(), &after);
  // Replacing a file by renaming another over it would give a new inode number, so an equal number
  // shows that the same file is still there.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged file is not replaced";
  c.width = 1000;
  ASSERT_TRUE(writeConfig(path, c, error)) << error;
  EXPECT_EQ(bytesOf(path),
            "# mine\n[window]\nshader = crt\nwidth = 1000\n\n[extra]\ntheme = dark\n");
  EXPECT_EQ(fs::status(path).permissions(), inode);
}

// Each is refused at start with one message naming it, and is never written.
TEST_F(ConfigFile, AFileThatCannotBeReadIsToldOnceAndLeftAsItIs) {
  // plant is a std::function because the lambdas capture the fixture to reach path.
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* problem;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
      {"a folder", [&] { fs::create_directory(path); }, "a directory"},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", path); }, "a device"},
      {"a huge file",
       [&] {
         std::ofstream(path) << "[window]\n";
         // 64u << 20 is 67108864 bytes. The file is stretched rather than filled, so the test need
         // not write that much.
         fs::resize_file(path, 64u << 20);
       },
       "larger than"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the case before. For a symbolic link this removes the link, not the device it points
    // to.
    fs::remove_all(path);
    k.plant();
    // Looks at the link itself; following it would report the device, and a link replaced by
    // something else could not be told by its own type.
    const auto type = fs::symlink_status(path).type();
    std::ostringstream warnings;
    const ConfigRead read = readConfig(path, warnings);
    EXPECT_FALSE(read.usable);
    const std::string told = warnings.str();
    // One line end means exactly one message.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find(path), std::string::npos) << told;
    EXPECT_NE(told.find(k.problem), std::string::npos) << told;
    Config c = read.config;
    // A changed value makes the write necessary, so a refusal cannot be confused with having
    // nothing to write.
    c.width = 1000;
    std::string error;
    EXPECT_FALSE(writeConfig(path, c, error));
    EXPECT_EQ(fs::symlink_status(path).type(), type);
  }
  // The huge file is the last case and is still in place after the loop; its full size shows that
  // it was not cut short.
  EXPECT_EQ(fs::file_size(path), 64u << 20);
}

// A file where the settings folder should be: the settings can never be kept, so say so at once.
TEST_F(ConfigFile, AFileInTheWayOfTheFolderIsToldAtStartAndLeftAsItIs) {
  std::ofstream(dir / "quorv2") << "mine";
  const std::string inside = (dir / "quorv2" / "quorv2.conf").string();
  std::ostringstream warnings;
  // The path fails with "Not a directory", unlike a folder that does not exist yet, so it counts
  // as unusable and not as a first start.
  const ConfigRead read = readConfig(inside, warnings);
  EXPECT_FALSE(read.usable);
  EXPECT_NE(warnings.str().find(inside), std::string::npos) << warnings.str();
  EXPECT_NE(warnings.str().find("Not a directory"), std::string::npos) << warnings.str();
  std::string error;
  EXPECT_FALSE(writeConfig(inside, read.config, error));
  EXPECT_EQ(bytesOf((dir / "quorv2").string()), "mine");

  // A folder that is merely not there yet is no problem: it is made when the file is written.
  std::ostringstream quiet;
  EXPECT_TRUE(readConfig((dir / "new" / "deeper" / "quorv2.conf").string(), quiet).usable);
  EXPECT_EQ(quiet.str(), "");
}

// Mode 000 keeps out everyone but root: the check runs as another user when the test is root.
TEST_F(ConfigFile, AnUnreadableFileIsNotOverwrittenWithTheDefaults) {
  std::ofstream(path) << "[window]\nwidth = 1000\n";
  ::chmod(path.c_str(), 0);
  if (::geteuid() == 0) {
    // The child will own both the file and its folder, so it could put a new file in place of the
    // unreadable one. The refusal therefore has to come from writeConfig, not from the folder's
    // permissions.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    std::ostringstream warnings;
    const ConfigRead read = readConfig(path, warnings);
    std::string error;
    // read.config holds values that did not come from the file, so a write here would lose the
    // player's width of 1000.
    const bool wrote = writeConfig(path, read.config, error);
    const bool told = warnings.str().find("Permission denied") != std::string::npos;
    ::_exit(!read.usable && told && !wrote ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 3 means the change of user failed, 1 that one of the three conditions did not hold.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ::chmod(path.c_str(), 0600);
  // Can be read only after the mode is restored; the same bytes show that the refused write left
  // the content alone.
  EXPECT_EQ(bytesOf(path), "[window]\nwidth = 1000\n");
}

}  // namespace
}  // namespace q2
