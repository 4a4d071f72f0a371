// A whole game played in-process by the automatic player and recorded as --record records it:
// the replay corpus is made this way, and so is the ten-minute game of the size budget.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/replay/replay_frontends.h"
#include "shell/shell.h"
#include "support/auto_player.h"

namespace q2::test {

struct RecordedGame {
  std::string bytes;      // the replay file
  int status = 0;         // what the program ended with
  std::string finalDump;  // the screen as the program left it
  double seconds = 0;     // how long the game lasted
};

// Plays `plan`, the score table in `dir`; `onWait` may steer the player further (see AutoPlayer).
inline RecordedGame recordGame(const Plan& plan, const ConsoleOptions& options,
                               const HeadlessOptions& headless, const std::string& dir,
                               std::function<bool(AutoPlayer&, Phase)> onWait = {}) {
  AutoPlayer player(plan, headless);
  ReplayStart start;
  start.programVersion = Q2_VERSION;
  start.display = options.display;
  start.seed = options.fixedSeed;
  const std::string scoreFile = dir + "/SCORE.DAT";
  RecordingFrontend recorder(player, start, false);
  Console con(recorder, options);
  Game game(con);
  game.scoreFile = scoreFile;
  player.setGame(&game);
  player.onWait = std::move(onWait);
  RecordedGame result;
  try {
    result.status = runProgram(game);
  } catch (const QuitRequest&) {
    result.status = 0;
  }
  result.bytes = recorder.finish(result.status);  // the console still lives: its state is kept
  result.finalDump = con.screen().textDump();
  result.seconds = player.seconds();
  return result;
}

}  // namespace q2::test
