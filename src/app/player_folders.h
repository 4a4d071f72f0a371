// Where the program keeps its files on the player's machine: the hall of fame (and the last
// recorded game) in the data folder, screenshots in the pictures folder, settings in the config
// folder. The game itself only ever sees a file name.
#pragma once

#include <functional>
#include <string>

#include "console/host_files.h"  // makeFolder

namespace q2 {

// Reads an environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The process's own environment.
EnvLookup processEnvironment();

// The folder of SCORE.DAT, as an absolute path without a trailing slash. `dataDir` is the
// --data-dir option ("" when not given). Without it the window uses $XDG_DATA_HOME/quorv2
// ($HOME/.local/share/quorv2 when unset or not absolute) and the headless runner the current
// directory, as scripts expect.
std::string dataFolder(const std::string& dataDir, bool headless, const EnvLookup& env);

// Makes the data folder when it is missing. Returns why the score table cannot be kept there (a
// file in the way, a folder the player may not write), "" when it can.
std::string prepareDataFolder(const std::string& folder);

// $XDG_CONFIG_HOME/quorv2 ($HOME/.config/quorv2 when unset or not absolute).
std::string configFolder(const EnvLookup& env);

// Where screenshots go: $XDG_PICTURES_DIR/quorv2, the pictures folder named in the environment
// or in the config home's user-dirs.dirs; the data folder when neither names one.
std::string picturesFolder(const std::string& dataFolder, const EnvLookup& env);

}  // namespace q2
