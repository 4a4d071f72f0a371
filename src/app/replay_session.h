// --record and --replay around one run of the program: which frontend the console gets, where
// the score table comes from, and what is written or checked when the run ends.
#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/replay/replay_frontends.h"
#include "console/replay/scratch_folder.h"

namespace q2 {

class ReplaySession {
 public:
  ReplaySession() = default;
  ~ReplaySession();
  ReplaySession(const ReplaySession&) = delete;
  ReplaySession& operator=(const ReplaySession&) = delete;

  // Sets up this run around `frontend`: `headless` is set when it is the headless one, `shots`
  // are the script lines a headless replay runs, `lastGame` is where the window keeps its last
  // game. Fills in the console options and the score file a replay starts from. False with a
  // message when the command line or the replay file cannot be used (a usage error).
  bool begin(const Options& options, Frontend& frontend, HeadlessFrontend* headless, Script shots,
             const std::string& lastGame, ConsoleOptions& consoleOptions, std::string& scoreFile,
             std::string& error);

  // Set before begin when the frontend's clock already is the console's own, the same on every
  // machine (an online game): the recording then keeps its times exactly as they come.
  bool virtualClock = false;

  Frontend& frontend() { return *active_; }
  bool replaying() const { return player_ != nullptr; }

  // Writes the recordings, or checks the replay and runs its remaining shots; returns the exit
  // status of the program.
  int end(int status);

 private:
  void runShots(double seconds);

  Frontend* active_ = nullptr;
  HeadlessFrontend* headless_ = nullptr;
  std::unique_ptr<RecordingFrontend> recorder_;
  std::unique_ptr<ReplayFrontend> player_;
  std::string bytes_;
  std::string recordPath_;
  std::string lastGame_;
  std::string recordedVersion_;
  ScratchFolder scratch_;
  Script shots_;
  size_t nextShot_ = 0;
};

}  // namespace q2
