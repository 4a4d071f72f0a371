// The window's settings file, quorv2.conf in the config folder: an INI file that the window reads
// at start and writes back when the game ends, so that its size, place, fullscreen, volume and
// mute come back as they were. The command line overrides what it says.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace q2 {

enum class Scaling { Sharp, Integer };

struct Config {
  int width = 640;  // the window's client area, in screen points
  int height = 480;
  std::optional<int> x;  // nothing: centred
  std::optional<int> y;
  bool fullscreen = false;
  Scaling scaling = Scaling::Sharp;
  int volume = 100;  // 0-100
  bool mute = false;
  bool pauseWhenInactive = true;
  bool muteWhenInactive = true;
  std::vector<std::string> gamepadMappings;  // SDL game controller mapping strings
  std::string onlineServer;  // the server online games meet on; "" runs one in the game
};

// Reads a config file's text. Each line that is not understood is reported once on `warnings`,
// as "quorv2: NAME:LINE: ..." with the default used in its place; the rest still counts.
Config parseConfig(const std::string& text, const std::string& name, std::ostream& warnings);

// Reads the file at `path`; a missing file gives the defaults without a word.
Config readConfig(const std::string& path, std::ostream& warnings);

// The text writeConfig puts in the file, with a comment on every setting.
std::string formatConfig(const Config& config);

// Writes the file atomically (a temporary beside it, synced, renamed over it), creating its
// folder when needed. On failure leaves any old file whole and returns a reason in `error`.
bool writeConfig(const std::string& path, const Config& config, std::string& error);

}  // namespace q2
