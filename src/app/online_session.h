// --host, --join and --watch around one run of the desktop program: the online game met through
// the native client, on a server named or the one this game runs for the local network.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/online_game.h"
#include "console/console.h"
#include "console/net/native_link.h"
#include "console/replay/scratch_folder.h"

namespace q2 {

namespace online {
class Server;
}

class OnlineSession : private OnlinePlatform {
 public:
  OnlineSession();
  ~OnlineSession() override;
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // How the session reaches the player: the window's title, standard error.
  std::function<void(const std::string&)> showStatus;
  std::function<void(int ms)> showDelay;
  // Called while waiting for the other side; false when the player gave up (closed the window).
  std::function<bool()> stillWaiting;

  // Meets the other side (see OnlineGame::begin): -1 to play, else the exit status to end with.
  int begin(const Options& options, const std::string& configuredServer, Frontend& inner,
            bool realTime, ConsoleOptions& consoleOptions, std::string& scoreFile);

  Frontend& frontend() { return game_.frontend(); }
  void setConsole(Console* console) { game_.setConsole(console); }
  // After the game: tells the other side, and the exit status.
  int end(int status);
  // One line of figures for the headless runner's standard error: the delay, the round trip,
  // how long the console stood waiting, the bytes both ways.
  std::string figures() const;

 private:
  NetClient& link() override { return link_; }
  int connectToHost(const std::string& where) override;
  int connectTo(const std::string& where, bool watching) override;
  void showCode(const std::string& shown) override;
  bool keepWaiting() override { return !stillWaiting || stillWaiting(); }
  uint32_t randomSeed() override;
  bool keepHostTable(const LockstepStart& start, std::string& scoreFile) override;
  void say(const std::string& text) override;
  void delayChanged(int ms) override;

  NativeLink link_;
  std::unique_ptr<online::Server> server_;
  std::thread serverThread_;
  std::string shownAddress_;  // where the other player finds the host's server
  ScratchFolder scratch_;     // the guest's or the watcher's copy of the host's table
  OnlineGame game_{*this};
};

}  // namespace q2
