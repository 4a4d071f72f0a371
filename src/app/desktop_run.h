// One run of the desktop program around the frontend its main chose, the window's or the headless
// runner's: the online game if one was asked for, the recording or replay, the game, and what the
// run writes at its end.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/desktop_window.h"
#include "console/console.h"
#include "console/headless/headless_frontend.h"

namespace q2 {

// `headless` is the headless runner when `frontend` is it, `window` the window when it is that;
// `replayShots` are the script lines a headless replay runs. Returns the exit status.
int runDesktop(const Options& options, Frontend& frontend, HeadlessFrontend* headless,
               DesktopWindow* window, Script replayShots, const std::string& dataDir);

}  // namespace q2
