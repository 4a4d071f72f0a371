// The program in the browser: the same game on the page's frontend. The page passes the address's
// settings as options (?seed=N becomes --seed N, ?join=CODE --join CODE, ?watch=CODE --watch
// CODE, "Play online" --host)
// and has the save folder loaded from the browser's storage before this runs; SCORE.DAT lives
// there. An online game goes through the server that served the page, in lockstep with the
// other side, which may be a window or another page. Every game is recorded as the window
// records its own, and the page keeps the last recording.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "console/console.h"
#include "console/host_files.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/online_start.h"
#include "console/net/watch_frontend.h"
#include "console/net/web_link.h"
#include "console/replay/replay_frontends.h"
#include "console/state_hash.h"
#include "console/web/web_frontend.h"
#include "game/game.h"
#include "q2_version.h"
#include "results/results.h"
#include "server/protocol.h"
#include "shell/shell.h"

namespace {

constexpr const char* kSaveFolder = "/quorv2";
// The guest's or watcher's copy of the host's table: in memory only, never in the page's storage.
constexpr const char* kGuestFolder = "/online-guest";
constexpr int kOutOfStep = 3;

// The page's side of an online game (page.js, Module.q2page).
EM_JS(char*, q2PageServerUrl, (), {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/play';
  const bytes = lengthBytesUTF8(url) + 1;
  const out = _malloc(bytes);
  stringToUTF8(url, out, bytes);
  return out;
});
EM_JS(void, q2PageOnlineCode, (const char* code), {
  Module.q2page.onlineCode(UTF8ToString(code));
});
EM_JS(void, q2PageOnlineStatus, (const char* text), {
  Module.q2page.onlineStatus(UTF8ToString(text));
});
EM_JS(void, q2PageOnlineDelay, (int ms), { Module.q2page.onlineDelay(ms); });
EM_JS(int, q2PageKeepWaiting, (), { return Module.q2page.keepWaiting() ? 1 : 0; });
// The finished recording of the game, which the page keeps and offers as last.q2r, and the
// console clock at the game's last wait (the picture the page was left showing).
EM_JS(void, q2PageRecording, (const char* bytes, int size, double lastWait),
      { Module.q2page.recording(HEAPU8.slice(bytes, bytes + size), lastWait); });

// What the online game tells the player, in the page.
void say(const std::string& text) { q2PageOnlineStatus(text.c_str()); }
// And why it cannot go on, which the page also shows when the program ends.
void fail(const std::string& text) {
  std::cerr << "quorv2: " << text << "\n";
  say(text);
}

std::string serverUrl() {
  char* url = q2PageServerUrl();
  std::string out = url;
  std::free(url);
  return out;
}

// Meets the other player through the page's own server and agrees on the start. -1 to play,
// else the exit status to end with now.
int meet(const q2::Options& options, q2::WebLink& link, q2::Frontend& frontend,
         q2::ConsoleOptions& consoleOptions, q2::LockstepOptions& lockstepOptions,
         q2::WatchOptions& watchOptions, std::string& scoreFile) {
  using namespace q2;
  std::string error;
  const std::string url = serverUrl();
  std::string code;
  const std::string& given = options.watch.empty() ? options.join : options.watch;
  if (!options.host) {
    code = online::normalizeCode(given);
    if (code.empty()) {
      fail("'" + given + "' is no join code (8 letters and digits, as ABCD-EFGH)");
      return kStartRefused;
    }
  }
  say("connecting to the server");
  if (!link.connect(url, error)) {
    fail(error);
    return kStartFailed;
  }
  if (options.host) {
    if (!link.host(code, error)) {
      fail(error);
      return kStartFailed;
    }
    const std::string shown = online::displayCode(code);
    q2PageOnlineCode(shown.c_str());
    say("waiting for player 2");
    switch (awaitGuest(link, [] { return q2PageKeepWaiting() != 0; }, error)) {
      case NetClient::Wait::Paired:
        break;
      case NetClient::Wait::Failed:
        fail(error);
        return kStartFailed;
      case NetClient::Wait::Timeout:
        return 0;
    }
    const uint32_t seed = options.seed ? *options.seed : std::random_device{}();
    sendStart(link, hostStart(seed, frontend, options.display, scoreFile), consoleOptions,
              lockstepOptions);
    say("player 2 is here");
    return -1;
  }

  bool refused = false;
  LockstepStart start;
  if (!options.watch.empty()) {
    if (!link.watch(code, error, refused)) {
      fail(error);
      return refused ? kStartRefused : kStartFailed;
    }
    say("waiting for the game of code " + online::displayCode(code) + " to start");
    if (const int refusal =
            watchStart(link, [] { return q2PageKeepWaiting() != 0; }, start, consoleOptions,
                       watchOptions, error);
        refusal >= 0) {
      if (refusal > 0) fail(error);
      return refusal;
    }
  } else {
    if (!link.join(code, error, refused)) {
      fail(error);
      return refused ? kStartRefused : kStartFailed;
    }
    if (const int refusal = receiveStart(link, start, consoleOptions, lockstepOptions, error);
        refusal >= 0) {
      fail(error);
      return refusal;
    }
  }
  ::mkdir(kGuestFolder, 0700);
  scoreFile = std::string(kGuestFolder) + "/SCORE.DAT";
  if (start.scoreTable) {
    std::ofstream out(scoreFile, std::ios::binary | std::ios::trunc);
    out << *start.scoreTable;
    if (!out.flush()) {
      fail("cannot keep the host's score table");
      return kStartFailed;
    }
  }
  say((options.watch.empty() ? "joined the game of code " : "watching the game of code ") +
      online::displayCode(code));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace q2;
  const OptionsResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "quorv2: " << parsed.error << "\n";
    WebFrontend::ended(2);
    return 2;
  }
  const Options& options = parsed.options;
  const bool online = options.host || !options.join.empty() || !options.watch.empty();
  if (::chdir(kSaveFolder) != 0) {
    std::cerr << "quorv2: no save folder; the hall of fame will not be kept\n";
  }

  WebOptions webOptions;
  webOptions.mute = options.mute;
  // The guest and a watcher save nothing of their own: their table is the host's, in memory.
  if (options.join.empty() && options.watch.empty()) webOptions.saveFolder = kSaveFolder;
  // The page has no window of SDL's and writes no pictures: it says what it is made with. The
  // game's screen keeps the window's words, so that its recordings and an online game with a
  // window agree to the byte.
  webOptions.retellings = {
      {kTitleMadeWith, "Page and sound by the browser, built with emscripten"},
      {kCreditsWindowMadeWith, "the browser for the page, the keyboard and the sound"},
      {kCreditsShotsMadeWith, "emscripten to build it for the browser"},
  };
  WebFrontend frontend(webOptions);

  ConsoleOptions consoleOptions;
  consoleOptions.display = options.display;
  consoleOptions.fixedSeed = options.seed;
  consoleOptions.mute = options.mute;

  std::string scoreFile = "SCORE.DAT";
  WebLink link;
  LockstepOptions lockstepOptions;
  std::unique_ptr<LockstepFrontend> lockstep;
  std::unique_ptr<WatchFrontend> watcher;
  Console* playing = nullptr;
  WatchOptions wo;
  if (online) {
    const int ended = meet(options, link, frontend, consoleOptions, lockstepOptions, wo, scoreFile);
    if (ended >= 0) {
      WebFrontend::ended(ended);
      return ended;
    }
  }
  if (!options.watch.empty()) {
    wo.realTime = true;
    wo.hash = [&playing] { return playing ? hashState(*playing).combined() : 0; };
    wo.status = [](const std::string& text) { say(text); };
    watcher = std::make_unique<WatchFrontend>(frontend, link, wo);
    watcher->filesIn(directoryOf(scoreFile));
    scoreFile = "SCORE.DAT";
  } else if (online) {
    lockstepOptions.role = options.host ? OnlineRole::Host : OnlineRole::Guest;
    lockstepOptions.realTime = true;
    lockstepOptions.hash = [&playing] { return playing ? hashState(*playing).combined() : 0; };
    lockstepOptions.status = [](const std::string& text) { say(text); };
    lockstepOptions.delayChanged = [](int ms) { q2PageOnlineDelay(ms); };
    lockstep = std::make_unique<LockstepFrontend>(frontend, link, lockstepOptions);
    lockstep->filesIn(directoryOf(scoreFile));
    scoreFile = "SCORE.DAT";
    q2PageOnlineDelay(lockstep->delayMs());
  }

  // Recorded as the window records: on the page's clock alone, or on the console clock both
  // sides of an online game share (and then the two sides' recordings are the same bytes).
  ReplayStart start;
  start.programVersion = Q2_VERSION_TEXT;
  start.display = consoleOptions.display;
  start.seed = consoleOptions.fixedSeed;
  Frontend& played = lockstep  ? static_cast<Frontend&>(*lockstep)
                     : watcher ? static_cast<Frontend&>(*watcher)
                               : frontend;
  RecordingFrontend recorder(played, start, /*realClock=*/!online);
  recorder.tableIs(scoreFile);

  Console con(recorder, consoleOptions);
  playing = &con;
  int status = runGame(con, scoreFile);
  // How the game ended, out of step or not: the recording replays alone to this end.
  const std::string recording = recorder.finish(status);
  if (lockstep) {
    lockstep->finish();
    if (lockstep->outOfStepAt() >= 0) {
      fail("the games went out of step at " + std::to_string(lockstep->outOfStepAt()) + " s");
      status = kOutOfStep;
    }
  }
  if (watcher && watcher->apartAt() >= 0) {
    fail("this game and the watched one went apart at " + std::to_string(watcher->apartAt()) +
         " s");
    status = kOutOfStep;
  }
  frontend.flushSaves();
  q2PageRecording(recording.data(), static_cast<int>(recording.size()), recorder.now());
  WebFrontend::ended(status);
  return status;
}
