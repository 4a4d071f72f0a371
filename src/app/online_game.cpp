/*
 * Gets a run from the wish to play online to a frontend the console can play through, and tells at
 * the end whether the games parted. A host opens a code and sends the start once a guest is
 * paired; a guest or watcher goes in by code and takes the start from the link. Steps that can end
 * the run return -1 to go on, or an exit status of 0 or more.
 */
#include "app/online_game.h"

#include "app/exit_status.h"
#include "console/host_files.h"
#include "console/net/online_start.h"
#include "console/state_hash.h"
#include "server/protocol.h"

namespace q2 {

namespace {

constexpr int kHeadlessMinDelayMs = 200;

// The exit status for a start that did not lead to a game (0: the player gave up waiting).
int exitStatusOf(int startResult) {
  // Start results and exit statuses are separate numberings, so both failures are translated by
  // name. Other values pass through, which keeps 0 as kExitPlayed.
  if (startResult == kStartRefused) return kExitUsage;
  if (startResult == kStartFailed) return kExitFailed;
  return startResult;
}

}  // namespace

OnlineMeet OnlineMeet::of(const Options& options) {
  OnlineMeet meet;
  meet.role = options.host ? Role::Host : options.watch.empty() ? Role::Guest : Role::Watcher;
  meet.code = options.watch.empty() ? options.join : options.watch;
  meet.server = options.server;
  meet.seed = options.seed;
  meet.display = options.display;
  return meet;
}

int OnlineGame::begin(const OnlineMeet& meet, Frontend& inner, bool realTime,
                      ConsoleOptions& consoleOptions, std::string& scoreFile) {
  // Reads console_ at each call, not now, so a console given to setConsole() after begin() is the
  // one compared. Until then the hash is 0.
  auto hash = [this] { return console_ ? hashState(*console_).combined() : 0; };
  auto say = [this](const std::string& text) { platform_.say(text); };
  if (meet.role == OnlineMeet::Role::Watcher) {
    WatchOptions wo;
    if (const int ended = joinOrWatch(meet, consoleOptions, scoreFile, wo); ended >= 0) {
      return ended;
    }
    wo.realTime = realTime;
    wo.hash = hash;
    wo.status = say;
    watch_ = std::make_unique<WatchFrontend>(inner, platform_.link(), wo);
  } else {
    WatchOptions unused;
    const int ended = meet.role == OnlineMeet::Role::Host
                          ? host(meet, inner, consoleOptions, scoreFile)
                          : joinOrWatch(meet, consoleOptions, scoreFile, unused);
    if (ended >= 0) return ended;
    lockstepOptions_.role =
        meet.role == OnlineMeet::Role::Host ? OnlineRole::Host : OnlineRole::Guest;
    lockstepOptions_.realTime = realTime;
    // Set after the start is agreed, so the 200 ms floor stands whatever these options held
    // before.
    if (!realTime) lockstepOptions_.minDelayMs = kHeadlessMinDelayMs;
    lockstepOptions_.hash = hash;
    lockstepOptions_.status = say;
    lockstepOptions_.delayChanged = [this](int ms) { platform_.delayChanged(ms); };
    lockstep_ = std::make_unique<LockstepFrontend>(inner, platform_.link(), lockstepOptions_);
  }
  // The files the game writes stay beside the table it plays with, for the other side to see.
  if (lockstep_) lockstep_->filesIn(directoryOf(scoreFile));
  if (watch_) watch_->filesIn(directoryOf(scoreFile));
  // filesIn() needs the folder before the path is cut to a bare name. With a copy at
  // /tmp/x/SCORE.DAT, files go to /tmp/x while the console is told SCORE.DAT, the same name on
  // both machines.
  scoreFile = "SCORE.DAT";
  if (lockstep_) platform_.delayChanged(lockstep_->delayMs());
  return -1;
}

int OnlineGame::host(const OnlineMeet& meet, Frontend& inner, ConsoleOptions& consoleOptions,
                     const std::string& scoreFile) {
  if (const int ended = platform_.connectToHost(meet.server); ended >= 0) return ended;
  NetClient& link = platform_.link();
  std::string code;
  std::string error;
  if (!link.host(code, error)) {
    platform_.fail(error);
    return kExitFailed;
  }
  platform_.showCode(online::displayCode(code));
  // Only a paired guest leads on past the switch. Giving up is no failure, so it ends with 0 and
  // no message.
  switch (awaitGuest(
      link, [this] { return platform_.keepWaiting(); }, error)) {
    case NetClient::Wait::Paired:
      break;
    case NetClient::Wait::Failed:
      platform_.fail(error);
      return kExitFailed;
    case NetClient::Wait::Timeout:
      return kExitPlayed;  // the player gave up
  }
  // The optional is tested, not its number, so a given seed of 0 is used as it is.
  const uint32_t seed = meet.seed ? *meet.seed : platform_.randomSeed();
  sendStart(link, hostStart(seed, inner, meet.display, scoreFile), consoleOptions,
            lockstepOptions_);
  platform_.say("player 2 is here");
  return -1;
}

int OnlineGame::joinOrWatch(const OnlineMeet& meet, ConsoleOptions& consoleOptions,
                            std::string& scoreFile, WatchOptions& watchOptions) {
  const bool watching = meet.role == OnlineMeet::Role::Watcher;
  const std::string code = online::normalizeCode(meet.code);
  // Checked before connecting, so a mistyped code costs no connection.
  if (code.empty()) {
    platform_.fail("'" + meet.code + "' is no join code (8 letters and digits, as ABCD-EFGH)");
    return kExitUsage;
  }
  if (const int ended = platform_.connectTo(meet.server, watching); ended >= 0) return ended;
  NetClient& link = platform_.link();
  std::string error;
  bool refused = false;
  if (!(watching ? link.watch(code, error, refused) : link.join(code, error, refused))) {
    platform_.fail(error);
    return refused ? kExitUsage : kExitFailed;
  }
  LockstepStart start;
  if (watching) {
    platform_.say("waiting for the game of code " + online::displayCode(code) + " to start");
    const int refusal = watchStart(
        link, [this] { return platform_.keepWaiting(); }, start, consoleOptions, watchOptions,
        error);
    if (refusal >= 0) {
      // 0 means the watcher stopped waiting, which needs no explanation; a higher result has its
      // reason in error.
      if (refusal > 0) platform_.fail(error);
      return exitStatusOf(refusal);
    }
  } else if (const int refusal = receiveStart(link, start, consoleOptions, lockstepOptions_, error);
             refusal >= 0) {
    platform_.fail(error);
    return exitStatusOf(refusal);
  }
  // Must follow the start, which carries the host's table. It also points scoreFile at the copy.
  if (!platform_.keepHostTable(start, scoreFile)) return kExitFailed;
  platform_.say((watching ? "watching the game of code " : "joined the game of code ") +
                online::displayCode(code));
  return -1;
}

void OnlineGame::close() {
  // Does nothing when begin() ended early. frontend() must not be called afterwards, as it would
  // dereference an empty pointer.
  lockstep_.reset();
  watch_.reset();
}

int OnlineGame::end(int status, std::string& why) {
  if (watch_ && watch_->apartAt() >= 0) {
    why = "this game and the watched one went apart at " + std::to_string(watch_->apartAt()) + " s";
    return kExitApart;
  }
  if (!lockstep_) return status;
  // Comes before outOfStepAt() is read, so that a parting noticed while finishing still counts.
  lockstep_->finish();
  if (lockstep_->outOfStepAt() >= 0) {
    why = "the games went out of step at " + std::to_string(lockstep_->outOfStepAt()) + " s";
    return kExitApart;
  }
  return status;
}

}  // namespace q2
