// The program's command line. Only the frontends and the console read it; the game reads none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"

namespace q2 {

struct Options {
  bool headless = false;
  std::string scriptPath;  // headless: the script to run
  std::string wavPath;     // headless: where the speaker's output goes
  Display display = Display::Ega;
  std::optional<uint32_t> seed;
  double clockAtStart = 12 * 3600.0;  // headless: seconds since midnight at start
  bool mute = false;
  std::optional<int> scale;  // window: client area 320 x 240 times this (else the remembered size)
  bool fullscreen = false;
  std::string tracePath;  // window: where key and frame times go
  // Where this run's replay file goes, and a replay file to play back instead of taking keys.
  std::string recordPath;
  std::string replayPath;
  std::string dataDir;  // where SCORE.DAT lives ("" for the default folder)
  // An online game: --host starts one, --join CODE or ADDRESS/CODE joins it, on --server.
  bool host = false;
  std::string join;
  std::string watch;  // --watch CODE or ADDRESS/CODE: follow a game being played
  std::string server;
  bool help = false;
  bool version = false;
};

struct OptionsResult {
  Options options;
  std::string error;  // empty when the command line is good
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
OptionsResult parseOptions(const std::vector<std::string>& args);

// What the console is told of the command line: the display, a fixed seed, mute.
ConsoleOptions consoleOptionsOf(const Options& options);

// The text of --help: every option and the game's controls.
std::string helpText();

}  // namespace q2
