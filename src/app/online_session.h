// --host, --join and --watch around one run of the program: the connection to the server (or the
// server this game runs for the local network), the start both sides agree on, and the lockstep
// frontend the console plays through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "console/console.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/native_link.h"
#include "console/net/watch_frontend.h"
#include "console/replay/scratch_folder.h"

namespace q2 {

namespace online {
class Server;
}

constexpr int kOutOfStep = 3;

class OnlineSession {
 public:
  OnlineSession();
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // How the session reaches the player: the window's title, standard error.
  std::function<void(const std::string&)> status;
  std::function<void(int ms)> delayChanged;
  // Called while the host waits for the guest; false when the player gave up (closed the window).
  std::function<bool()> keepWaiting;

  // Connects, meets the other player and agrees on the start; fills in the console's options and
  // the score file the game plays with (the guest's: a copy of the host's, never its own).
  // Returns -1 to play, else the exit status to end with now (2: no such code or a full game).
  int begin(const Options& options, const std::string& configuredServer, Frontend& inner,
            bool realTime, ConsoleOptions& consoleOptions, std::string& scoreFile);

  Frontend& frontend() { return watch_ ? static_cast<Frontend&>(*watch_) : *lockstep_; }
  // The console whose state is compared with the other side's.
  void setConsole(Console* console) { console_ = console; }
  // After the game: tells the other side, and the exit status (3 when the games parted).
  int end(int status);
  // One line of figures for the headless runner's standard error: the delay, the round trip,
  // how long the console stood waiting, the bytes both ways.
  std::string figures() const;

 private:
  int hostGame(const Options& options, const std::string& server, Frontend& inner,
               ConsoleOptions& consoleOptions, const std::string& scoreFile);
  int joinGame(const Options& options, const std::string& server, ConsoleOptions& consoleOptions,
               std::string& scoreFile);
  int watchGame(const Options& options, const std::string& server, Frontend& inner, bool realTime,
                ConsoleOptions& consoleOptions, std::string& scoreFile);
  // Connects to the server of `meet` (ADDRESS/CODE, or CODE on `server`): -1 with the code,
  // else the exit status.
  int reach(const std::string& meet, const std::string& server, bool watching, std::string& code);
  bool keepHostTable(const LockstepStart& start, std::string& scoreFile);
  void say(const std::string& text);

  NativeLink link_;
  std::unique_ptr<online::Server> server_;
  std::thread serverThread_;
  std::unique_ptr<LockstepFrontend> lockstep_;
  std::unique_ptr<WatchFrontend> watch_;
  LockstepOptions lockstepOptions_;
  Console* console_ = nullptr;
  ScratchFolder scratch_;  // the guest's or the watcher's copy of the host's table
};

}  // namespace q2
