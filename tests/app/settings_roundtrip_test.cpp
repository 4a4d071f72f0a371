// What the window saves in its settings file comes back setting by setting, whichever way each
// one is set; a bad line means what its warning says; the pictures folder is an absolute
// XDG_PICTURES_DIR, else the last one the desktop's user-dirs.dirs names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/player_folders.h"
#include "app/settings_file.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

void expectSame(const Config& got, const Config& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.fullscreen, want.fullscreen);
  EXPECT_EQ(got.scaling, want.scaling);
  EXPECT_EQ(got.volume, want.volume);
  EXPECT_EQ(got.mute, want.mute);
  EXPECT_EQ(got.pauseWhenInactive, want.pauseWhenInactive);
  EXPECT_EQ(got.muteWhenInactive, want.muteWhenInactive);
  EXPECT_EQ(got.gamepadMappings, want.gamepadMappings);
}

TEST(SettingsFile, EverySettingReadsBackAsWritten) {
  // Neighbouring settings of one kind set differently, and then the other way round.
  Config a;
  a.width = 1001;
  a.height = 707;
  a.x = -40;
  a.y = std::nullopt;
  a.fullscreen = true;
  a.scaling = Scaling::Integer;
  a.pauseWhenInactive = false;
  a.muteWhenInactive = true;
  a.volume = 37;
  a.mute = false;
  a.gamepadMappings = {"03000000de2800000112000001000000,One,a:b0,b:b1",
                       "03000000de2800000212000001000000,Two,a:b1,b:b0"};
  Config b;
  b.width = 64;
  b.height = 16384;
  b.x = std::nullopt;
  b.y = 12;
  b.fullscreen = false;
  b.scaling = Scaling::Sharp;
  b.pauseWhenInactive = true;
  b.muteWhenInactive = false;
  b.volume = 0;
  b.mute = true;

  const fs::path dir = fs::temp_directory_path() / ("q2settings" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string path = (dir / "quorv2.conf").string();
  for (const Config& c : {a, b}) {
    SCOPED_TRACE(c.width);
    // A new file holds every setting; an old one is updated only where the window owns the value.
    fs::remove_all(dir);
    std::string error;
    ASSERT_TRUE(writeConfig(path, c, error)) << error;
    std::ostringstream warnings;
    expectSame(readConfig(path, warnings).config, c);
    EXPECT_EQ(warnings.str(), "");
  }
  fs::remove_all(dir);
}

// What a warning says is used is what is used, and a comment never makes a line a setting.
TEST(SettingsFile, ABadLineMeansWhatItsWarningSays) {
  std::ostringstream warnings;
  const Config c = parseConfig(
      "[window]\n"
      "fullscreen = true\n"
      "fullscreen = maybe\n"
      "width = 800\n"
      "width = wide\n"
      "just words ; height = 300\n"
      "[sound]\n"
      "volume = 101\n"
      "[gamepad]\n"
      "mapping = 03000000de2800000112000001000000,Pad\n",
      "q.conf", warnings);
  EXPECT_EQ(warnings.str(),
            "quorv2: q.conf:3: bad value 'maybe' for fullscreen (true or false); using false\n"
            "quorv2: q.conf:5: bad value 'wide' for width (64-16384); using 640\n"
            "quorv2: q.conf:6: 'just words' is not a setting (name = value); ignored\n"
            "quorv2: q.conf:8: bad value '101' for volume (0-100); using 100\n"
            "quorv2: q.conf:10: bad value '03000000de2800000112000001000000,Pad' for mapping "
            "(GUID,name,bindings); ignored\n");
  EXPECT_EQ(c.volume, 100);
  EXPECT_TRUE(c.gamepadMappings.empty()) << "a mapping without bindings";
  EXPECT_FALSE(c.fullscreen);
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, Config{}.height);
}

TEST(SettingsFile, ThePicturesFolderIsTheVariableOrTheLastOneUserDirsNames) {
  const fs::path home = fs::temp_directory_path() / ("q2userdirs" + std::to_string(::getpid()));
  fs::create_directories(home / ".config");
  const std::string h = home.string();
  std::map<std::string, std::string> vars = {{"HOME", h}};
  const EnvLookup env = [&vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
                                                        "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                                        "XDG_PICTURES_DIR=\"/srv/shots\"\n"
                                                        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(picturesFolder("/data", env), h + "/Bilder/quorv2");
  vars["XDG_PICTURES_DIR"] = "relative/shots";  // a relative folder is to be ignored
  EXPECT_EQ(picturesFolder("/data", env), h + "/Bilder/quorv2");
  vars["XDG_PICTURES_DIR"] = "/srv/pictures";
  EXPECT_EQ(picturesFolder("/data", env), "/srv/pictures/quorv2") << "the variable wins";
  fs::remove_all(home);
}

}  // namespace
}  // namespace q2
