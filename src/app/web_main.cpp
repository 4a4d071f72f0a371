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

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/online_game.h"
#include "console/console.h"
#include "console/net/web_link.h"
#include "console/replay/replay_frontends.h"
#include "console/web/web_frontend.h"
#include "game/game.h"
#include "q2_version.h"
#include "results/results.h"
#include "shell/shell.h"

namespace {

constexpr const char* kSaveFolder = "/quorv2";
// The guest's or watcher's copy of the host's table: in memory only, never in the page's storage.
constexpr const char* kGuestFolder = "/online-guest";

// The bodies are JavaScript, which clang-format would break ('===' into '== =').
// clang-format off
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
// clang-format on

// The page's side of an online game: always through the server that served the page.
class PageOnline : public q2::OnlinePlatform {
 public:
  q2::NetClient& link() override { return link_; }
  int connectToHost(const std::string&) override { return connect(); }
  int connectTo(const std::string&, bool) override { return connect(); }
  void showCode(const std::string& shown) override {
    q2PageOnlineCode(shown.c_str());
    say("waiting for player 2");
  }
  bool keepWaiting() override { return q2PageKeepWaiting() != 0; }
  uint32_t randomSeed() override { return std::random_device{}(); }
  bool keepHostTable(const q2::LockstepStart& start, std::string& scoreFile) override {
    ::mkdir(kGuestFolder, 0700);
    scoreFile = std::string(kGuestFolder) + "/SCORE.DAT";
    if (start.scoreTable) {
      std::ofstream out(scoreFile, std::ios::binary | std::ios::trunc);
      out << *start.scoreTable;
      if (!out.flush()) {
        fail("cannot keep the host's score table");
        return false;
      }
    }
    return true;
  }
  // What the online game tells the player, in the page; and why it cannot go on, which the page
  // also shows when the program ends.
  void say(const std::string& text) override { q2PageOnlineStatus(text.c_str()); }
  void fail(const std::string& text) override {
    std::cerr << "quorv2: " << text << "\n";
    say(text);
  }
  void delayChanged(int ms) override { q2PageOnlineDelay(ms); }

 private:
  int connect() {
    say("connecting to the server");
    char* url = q2PageServerUrl();
    const std::string address = url;
    std::free(url);
    std::string error;
    if (!link_.connect(address, error)) {
      fail(error);
      return q2::kExitFailed;
    }
    return -1;
  }

  q2::WebLink link_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace q2;
  const OptionsResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "quorv2: " << parsed.error << "\n";
    WebFrontend::ended(kExitUsage);
    return kExitUsage;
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

  ConsoleOptions consoleOptions = consoleOptionsOf(options);

  std::string scoreFile = "SCORE.DAT";
  PageOnline page;
  OnlineGame game(page);
  if (online) {
    const int ended =
        game.begin(OnlineMeet::of(options), frontend, /*realTime=*/true, consoleOptions, scoreFile);
    if (ended >= 0) {
      WebFrontend::ended(ended);
      return ended;
    }
  }

  // Recorded as the window records: on the page's clock alone, or on the console clock both
  // sides of an online game share (and then the two sides' recordings are the same bytes).
  ReplayStart start;
  start.programVersion = Q2_VERSION_TEXT;
  start.display = consoleOptions.display;
  start.seed = consoleOptions.fixedSeed;
  RecordingFrontend recorder(online ? game.frontend() : frontend, start, /*realClock=*/!online);
  recorder.tableIs(scoreFile);

  Console con(recorder, consoleOptions);
  game.setConsole(&con);
  int status = runGame(con, scoreFile);
  // How the game ended, out of step or not: the recording replays alone to this end.
  const std::string recording = recorder.finish(status);
  std::string why;
  status = game.end(status, why);
  if (!why.empty()) page.fail(why);
  frontend.flushSaves();
  q2PageRecording(recording.data(), static_cast<int>(recording.size()), recorder.now());
  WebFrontend::ended(status);
  return status;
}
