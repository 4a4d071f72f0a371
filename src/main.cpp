/*
 * Takes the program from its command line to its exit status. The options choose either a headless
 * front end, fed by a script or a replay, or an SDL window. A replay session is begun over that
 * front end, and the console is built on the one the session gives back, so the session must begin
 * first. When the game returns or throws, the session is ended and, in a headless run, failed
 * output is worked into the status.
 */
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "options.h"
#include "q2_version.h"
#include "replay_session.h"
#include "game/game.h"
#include "shell/shell.h"
#ifdef Q2_HAVE_SDL
#include "console/sdl/sdl_frontend.h"
#endif

namespace {

// Status for a bad command line, a script that does not load or a session that cannot begin;
// failures of the window or the game give 1.
constexpr int kUsageError = 2;

// The folder the window keeps its files in (SCORE.DAT, last.q2r); headless runs use the current
// directory.
std::filesystem::path windowDataFolder() {
  return ".";
}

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

  std::unique_ptr<Frontend> frontend;
  // A borrowed view of the object `frontend` owns; null means a window run, and later steps test
  // it for that.
  HeadlessFrontend* headless = nullptr;
  Script replayShots;
  if (options.headless) {
    if (options.scriptPath.empty() && options.replayPath.empty()) {
      std::cerr << "quorv2: --headless needs --script FILE or --replay FILE\nTry 'quorv2 --help'.\n";
      return kUsageError;
    }
    Script script;
    std::string error;
    if (!options.scriptPath.empty() && !Script::load(options.scriptPath, script, error)) {
      std::cerr << "quorv2: " << error << "\n";
      return kUsageError;
    }
    if (!options.replayPath.empty()) std::swap(script, replayShots);  // a replay's lines are shots
    // Read before `script` is moved away. It is also true for a replay, whose lines the swap has
    // just taken out.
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
      SdlOptions sdlOptions;
      sdlOptions.scale = options.scale;
      sdlOptions.fullscreen = options.fullscreen;
      sdlOptions.mute = options.mute;
      sdlOptions.tracePath = options.tracePath;
      frontend = std::make_unique<SdlFrontend>(sdlOptions);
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

  std::string scoreFile = headless ? "SCORE.DAT" : (windowDataFolder() / "SCORE.DAT").string();
  const std::string lastGame = headless ? "" : (windowDataFolder() / "last.q2r").string();
  ReplaySession session;
  {
    std::string error;
    if (!session.begin(options, *frontend, headless, std::move(replayShots), lastGame,
                       consoleOptions, scoreFile, error)) {
      std::cerr << "quorv2: " << error << "\n";
      return kUsageError;
    }
  }

  int status = 0;
  // The console outlives the game's end: a replay's last shots are taken of its final screen.
  Console con(session.frontend(), consoleOptions);
  try {
    Game game(con);
    game.scoreFile = scoreFile;
    status = runProgram(game);
  } catch (const QuitRequest&) {
    // A quit thrown from anywhere inside the game ends up here and counts as a normal end.
    status = 0;
  } catch (const std::exception& e) {
    std::cerr << "quorv2: " << e.what() << "\n";
    status = 1;
  }
  // The order matters: the headless front end finishes, then the session turns the game's status
  // into the final one, and only then is the sound written.
  if (headless) headless->finish();
  status = session.end(status);

  if (headless) {
    if (!options.wavPath.empty() && !(session.replaying() ? session.writeWav(options.wavPath)
                                                          : headless->writeWav(options.wavPath))) {
      std::cerr << "quorv2: cannot write '" << options.wavPath << "'\n";
      // A failed write changes only a status of 0, so an earlier error keeps its own code.
      if (status == 0) status = 1;
    }
    if (headless->outputFailed() && status == 0) status = 1;
  }
  return status;
}
