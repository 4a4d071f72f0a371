#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/online_session.h"
#include "app/player_folders.h"
#include "app/replay_session.h"
#include "app/settings_file.h"
#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/host_files.h"
#include "game/game.h"
#include "q2_version.h"
#include "shell/shell.h"
#ifdef Q2_HAVE_SDL
#include "console/sdl/sdl_frontend.h"
#endif

namespace {

constexpr int kUsageError = 2;

#ifdef Q2_HAVE_SDL
// The window as the settings file left it, with the command line on top.
q2::SdlOptions windowOptions(const q2::Options& options, const q2::Config& config,
                             const std::string& screenshotFolder, const std::string& notice) {
  q2::SdlOptions o;
  o.width = config.width;
  o.height = config.height;
  o.minimumSize = q2::kMinWindowSize;
  o.maximumSize = q2::kMaxWindowSize;
  o.startNotice = notice;
  if (options.scale) {
    o.scale = *options.scale;
    o.width = 0;
    o.height = 0;
  }
  o.x = config.x;
  o.y = config.y;
  o.fullscreen = options.fullscreen || config.fullscreen;
  o.integerScaling = config.scaling == q2::Scaling::Integer;
  o.mute = options.mute;
  o.volume = config.volume;
  o.startMuted = config.mute;
  // The other player of an online game is still there when this window loses the focus, and a
  // watcher follows a game it cannot pause.
  o.pauseWhenInactive =
      config.pauseWhenInactive && !options.host && options.join.empty() && options.watch.empty();
  o.muteWhenInactive = config.muteWhenInactive;
  o.gamepadMappings = config.gamepadMappings;
  o.tracePath = options.tracePath;
  o.screenshotFolder = screenshotFolder;
  return o;
}

// Keeps what the player changed in the window (its size and place, fullscreen, the sound keys)
// for the next start. What the window opened with (the command line's --scale and --fullscreen
// among it) stays for this run only.
void rememberWindow(const q2::SdlFrontend& window, q2::Config config, const std::string& path) {
  const q2::WindowState now = window.windowState();
  const q2::WindowState& opened = window.openedState();
  if (now.width != opened.width || now.height != opened.height) {
    config.width = now.width;
    config.height = now.height;
  }
  if (now.x != opened.x || now.y != opened.y) {
    config.x = now.x;
    config.y = now.y;
  }
  if (now.fullscreen != opened.fullscreen) config.fullscreen = now.fullscreen;
  if (now.volume != opened.volume) config.volume = now.volume;
  if (now.muted != opened.muted) config.mute = now.muted;
  std::string error;
  if (!q2::writeConfig(path, config, error)) std::cerr << "quorv2: " << error << "\n";
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace q2;
  const OptionsResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "quorv2: " << parsed.error << "\nTry 'quorv2 --help'.\n";
    return kUsageError;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::cout << helpText();
    return 0;
  }
  if (options.version) {
    std::cout << "quorv2 " Q2_VERSION_TEXT "\n";
    return 0;
  }

  const EnvLookup env = processEnvironment();
  const std::string dataDir = dataFolder(options.dataDir, options.headless, env);
  // Told before a game is played, and again when a save fails.
  [[maybe_unused]] const std::string dataProblem = prepareDataFolder(dataDir);
  if (!options.recordPath.empty()) {
    // Found now rather than after the whole game has been played.
    std::string problem;
    if (!canReplace(options.recordPath, problem)) {
      std::cerr << "quorv2: cannot write '" << options.recordPath << "': " << problem << "\n";
      return kUsageError;
    }
  }

  std::unique_ptr<Frontend> frontend;
  HeadlessFrontend* headless = nullptr;
  Script replayShots;
#ifdef Q2_HAVE_SDL
  SdlFrontend* window = nullptr;
  ConfigRead config;
  std::string configPath;
#endif
  if (options.headless) {
    if (options.scriptPath.empty() && options.replayPath.empty()) {
      std::cerr
          << "quorv2: --headless needs --script FILE or --replay FILE\nTry 'quorv2 --help'.\n";
      return kUsageError;
    }
    Script script;
    std::string error;
    if (!options.scriptPath.empty() && !Script::load(options.scriptPath, script, error)) {
      std::cerr << "quorv2: " << error << "\n";
      return kUsageError;
    }
    if (!options.replayPath.empty()) std::swap(script, replayShots);  // a replay's lines are shots
    const bool empty = script.lines.empty();
    HeadlessOptions headlessOptions;
    headlessOptions.clockAtStart = options.clockAtStart;
    auto owned = std::make_unique<HeadlessFrontend>(std::move(script), headlessOptions);
    if (empty) owned->stopAt(0);  // nothing to do: the run ends at its first wait
    headless = owned.get();
    frontend = std::move(owned);
  } else {
#ifdef Q2_HAVE_SDL
    try {
      configPath = configFolder(env) + "/quorv2.conf";
      config = readConfig(configPath, std::cerr);
      if (!dataProblem.empty()) std::cerr << "quorv2: " << dataProblem << "\n";
      auto owned = std::make_unique<SdlFrontend>(
          windowOptions(options, config.config, picturesFolder(dataDir, env), dataProblem));
      window = owned.get();
      frontend = std::move(owned);
    } catch (const std::exception& e) {
      std::cerr << "quorv2: " << e.what() << "\n";
      return 1;
    }
#else
    std::cerr << "quorv2: this build has no window; run it with --headless\n";
    return 1;
#endif
  }

  ConsoleOptions consoleOptions;
  consoleOptions.display = options.display;
  consoleOptions.fixedSeed = options.seed;
  consoleOptions.mute = options.mute;

  std::string scoreFile = dataDir + "/SCORE.DAT";
  const std::string lastGame = headless ? "" : dataDir + "/last.q2r";
  OnlineSession online;
  const bool onlineGame = options.host || !options.join.empty() || !options.watch.empty();
  if (onlineGame) {
    std::string configuredServer;
    auto delayText = std::make_shared<std::string>(options.watch.empty() ? "" : "watching");
    auto eventText = std::make_shared<std::string>();
    auto showTitle = [&, delayText, eventText] {
#ifdef Q2_HAVE_SDL
      if (window) {
        window->setTitleStatus(*delayText + (eventText->empty() ? "" : "; " + *eventText));
      }
#endif
    };
    online.status = [showTitle, eventText](const std::string& text) {
      std::cerr << "quorv2: " << text << "\n";
      *eventText = text;
      showTitle();
    };
    online.delayChanged = [showTitle, delayText](int ms) {
      *delayText = "online, delay " + std::to_string(ms) + " ms";
      showTitle();
    };
#ifdef Q2_HAVE_SDL
    configuredServer = config.config.onlineServer;
    if (window) {
      online.keepWaiting = [window] {
        std::vector<RawKey> ignored;
        return window->wait(window->now(), ignored);
      };
    }
#endif
    const int ended = online.begin(options, configuredServer, *frontend, headless == nullptr,
                                   consoleOptions, scoreFile);
    if (ended >= 0) return ended;
  }

  ReplaySession session;
  session.virtualClock = onlineGame;
  {
    std::string error;
    Frontend& played = session.virtualClock ? online.frontend() : *frontend;
    if (!session.begin(options, played, headless, std::move(replayShots), lastGame, consoleOptions,
                       scoreFile, error)) {
      std::cerr << "quorv2: " << error << "\n";
      return kUsageError;
    }
  }

  // The console outlives the game's end: a replay's last shots are taken of its final screen.
  Console con(session.frontend(), consoleOptions);
  online.setConsole(&con);
  int status = runGame(con, scoreFile);
  if (headless) headless->finish();
  status = session.end(status);
  if (headless && !online.figures().empty()) std::cerr << "quorv2: " << online.figures() << "\n";
  status = online.end(status);

#ifdef Q2_HAVE_SDL
  if (window && config.usable) rememberWindow(*window, config.config, configPath);
#endif
  if (headless) {
    // The sound up to the end of the game as the console saw it (a replay's own clock).
    errno = 0;
    if (!options.wavPath.empty() &&
        !headless->writeWav(options.wavPath, session.frontend().now())) {
      std::cerr << "quorv2: cannot write '" << options.wavPath << "'" << becauseOfErrno() << "\n";
      if (status == 0) status = 1;
    }
    if (headless->outputFailed() && status == 0) status = 1;
  }
  return status;
}
