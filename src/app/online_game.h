// An online game around one run of the program, met the same way on every platform (the window,
// the headless runner, the page): the other player or the watched game found by its code, the
// start both sides agree on, the frontend the console then plays through, and how it ended.
// Each platform brings only its connection and its ways to wait and to tell the player.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "console/console.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/lockstep_messages.h"
#include "console/net/net_link.h"
#include "console/net/watch_frontend.h"

namespace q2 {

// What differs between the platforms an online game is met on.
class OnlinePlatform {
 public:
  virtual ~OnlinePlatform() = default;

  virtual NetClient& link() = 0;
  // Connects the link for a game to host, or to join or watch (`where`: the server named for it,
  // empty when none was). -1 when connected, else the exit status to end with now.
  virtual int connectToHost(const std::string& where) = 0;
  virtual int connectTo(const std::string& where, bool watching) = 0;
  // The host's code is there: shows it, and how the other player joins with it.
  virtual void showCode(const std::string& shown) = 0;
  // Called while waiting for the other side; false when the player gave up.
  virtual bool keepWaiting() = 0;
  virtual uint32_t randomSeed() = 0;
  // Keeps the host's table where the guest's or watcher's game reads it, never over its own;
  // false (having told why) when it cannot.
  virtual bool keepHostTable(const LockstepStart& start, std::string& scoreFile) = 0;

  // What the game tells the player as it goes; and why it cannot go on.
  virtual void say(const std::string& text) = 0;
  virtual void fail(const std::string& text) { say(text); }
  virtual void delayChanged(int ms) = 0;
};

// Whom the player meets, as they asked.
struct OnlineMeet {
  enum class Role { Host, Guest, Watcher };
  Role role = Role::Host;
  std::string code;    // as given, for a guest or a watcher
  std::string server;  // as named; empty when none was
  std::optional<uint32_t> seed;
  Display display = Display::Ega;

  // What the command line (the page's address, on the page) asks for, the code as given.
  static OnlineMeet of(const Options& options);
};

class OnlineGame {
 public:
  explicit OnlineGame(OnlinePlatform& platform) : platform_(platform) {}

  // Meets the other side and agrees on the start, filling in the console's options and the score
  // file the game plays with (the guest's and watcher's: a copy of the host's, never their own).
  // `realTime` for a player at the keys, false for the headless runner. Returns -1 to play, else
  // the exit status to end with now.
  int begin(const OnlineMeet& meet, Frontend& inner, bool realTime, ConsoleOptions& consoleOptions,
            std::string& scoreFile);

  // What the console plays through once begun.
  Frontend& frontend() { return watch_ ? static_cast<Frontend&>(*watch_) : *lockstep_; }
  // The console whose state is compared with the other side's.
  void setConsole(Console* console) { console_ = console; }
  // After the game: tells the other side, and the exit status, with `why` when the games parted.
  int end(int status, std::string& why);
  const LockstepFrontend* lockstep() const { return lockstep_.get(); }
  // Lets go of the frontends, before the connection they play on closes.
  void close();

 private:
  int host(const OnlineMeet& meet, Frontend& inner, ConsoleOptions& consoleOptions,
           const std::string& scoreFile);
  int joinOrWatch(const OnlineMeet& meet, ConsoleOptions& consoleOptions, std::string& scoreFile,
                  WatchOptions& watchOptions);

  OnlinePlatform& platform_;
  LockstepOptions lockstepOptions_;
  std::unique_ptr<LockstepFrontend> lockstep_;
  std::unique_ptr<WatchFrontend> watch_;
  Console* console_ = nullptr;
};

}  // namespace q2
