// How the program ends, the same for the window, the headless runner and the page: scripts, the
// tests and the page read these.
#pragma once

namespace q2 {

// The game ran to its end, or the player left it (closed the window while waiting, too).
constexpr int kExitPlayed = 0;
// Something the run needed failed: the window, the server, a file it was told to write.
constexpr int kExitFailed = 1;
// What the player asked for cannot be used: the command line, a replay file, a join code, a game
// the server refused (no such code, a full game, another version).
constexpr int kExitUsage = 2;
// The game went apart from its other side: an online game out of step with the other machine's
// or a watched one, a replay that no longer plays as it was recorded.
constexpr int kExitApart = 3;

}  // namespace q2
