// The window's settings file, quorv2.conf in the config folder: an INI file that the window reads
// at start and updates when the game ends, so that its size, place, fullscreen, volume and mute
// come back as they were. The command line overrides what it says. The file is the player's: an
// update changes the values the game keeps, in their own lines, and nothing else.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace q2 {

enum class Scaling { Sharp, Integer };

// The sides a window may have, in screen points; the window allows exactly these.
constexpr int kMinWindowSize = 64;
constexpr int kMaxWindowSize = 16384;

struct Config {
  int width = 640;  // the window's client area, in screen points
  int height = 480;
  std::optional<int> x;  // the frame's top-left corner; nothing: centred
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

struct ConfigRead {
  Config config;
  bool usable = true;  // false: the file is there but cannot be read; it must not be written
};

// Reads the file at `path` without blocking, a regular file of a sane size only. A missing file
// gives the defaults without a word; one that cannot be read gives the defaults, not usable,
// and one message naming it.
ConfigRead readConfig(const std::string& path, std::ostream& warnings);

// The text writeConfig puts in a new file, with a comment on every setting.
std::string formatConfig(const Config& config);

// `text` with the values the game keeps (size, place, fullscreen, volume, mute) set to those of
// `config`, each where the file says it: a value the file already has is left alone, one it has
// is changed in its line, keeping the line's spacing and comment; a line that could not be read
// stays as it is, with the new value on a line after it; a missing one joins its section (made
// at the end when there is none). Everything else stays byte for byte.
std::string updateConfigText(const std::string& text, const Config& config);

// Updates the file at `path` with updateConfigText, or writes a new one when there is none,
// replacing it atomically (a temporary beside it, synced, renamed over it) and creating its
// folder when needed; a file that would not change is not written. On failure, or when the file
// cannot be read, leaves it whole and returns a reason in `error`.
bool writeConfig(const std::string& path, const Config& config, std::string& error);

}  // namespace q2
