// The start both sides agree on, the same for every client (the window's, the headless runner's,
// the page's): the host waits for its guest and sends how the game starts; the guest takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/lockstep_messages.h"
#include "console/net/net_link.h"
#include "console/net/watch_frontend.h"

namespace q2 {

// How a start ended when it did not lead to a game.
constexpr int kStartRefused = 2;  // no such code, a full game, another version
constexpr int kStartFailed = 1;
// The most of the host's SCORE.DAT a start carries.
constexpr size_t kMaxStartTableBytes = 4096;

// Waits for the guest, polling `keepWaiting` (false: the player gave up) between waits.
// Paired, Failed with `error`, or Timeout when the player gave up.
NetClient::Wait awaitGuest(NetClient& link, const std::function<bool()>& keepWaiting,
                           std::string& error);

// How the host's game starts: `seed`, the clock and lock keys of `frontend`, `display`, and the
// host's table as it is now (none when it cannot be read).
LockstepStart hostStart(uint32_t seed, Frontend& frontend, Display display,
                        const std::string& scoreFile);

// The host's side, once paired: sends `start`, and both sides' options from it.
void sendStart(NetLink& link, const LockstepStart& start, ConsoleOptions& consoleOptions,
               LockstepOptions& lockstepOptions);

// The guest's side, once joined: -1 with `start` taken into both options, else kStartRefused or
// kStartFailed with `error`.
int receiveStart(NetLink& link, LockstepStart& start, ConsoleOptions& consoleOptions,
                 LockstepOptions& lockstepOptions, std::string& error);

// A watcher's side, once watching: waits for the host's start, polling `keepWaiting` (false: the
// player gave up, and 0 is returned); -1 with `start` taken into both options, else
// kStartRefused or kStartFailed with `error`.
int watchStart(NetLink& link, const std::function<bool()>& keepWaiting, LockstepStart& start,
               ConsoleOptions& consoleOptions, WatchOptions& watchOptions, std::string& error);

}  // namespace q2
