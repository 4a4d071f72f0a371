#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "options.h"
#include "q2_version.h"
#include "game/game.h"
#include "shell/shell.h"
#ifdef Q2_HAVE_SDL
#include "console/sdl/sdl_frontend.h"
#endif

namespace {

constexpr int kUsageError = 2;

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
  HeadlessFrontend* headless = nullptr;
  if (options.headless) {
    if (options.scriptPath.empty()) {
      std::cerr << "quorv2: --headless needs --script FILE\nTry 'quorv2 --help'.\n";
      return kUsageError;
    }
    Script script;
    std::string error;
    if (!Script::load(options.scriptPath, script, error)) {
      std::cerr << "quorv2: " << error << "\n";
      return kUsageError;
    }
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

  int status = 0;
  try {
    Console con(*frontend, consoleOptions);
    try {
      Game game(con);
      status = runProgram(game);
    } catch (const QuitRequest&) {
      status = 0;
    } catch (const std::exception& e) {
      std::cerr << "quorv2: " << e.what() << "\n";
      status = 1;
    }
    if (headless) headless->finish();
  } catch (const std::exception& e) {
    std::cerr << "quorv2: " << e.what() << "\n";
    status = 1;
  }

  if (headless) {
    if (!options.wavPath.empty() && !headless->writeWav(options.wavPath)) {
      std::cerr << "quorv2: cannot write '" << options.wavPath << "'\n";
      if (status == 0) status = 1;
    }
    if (headless->outputFailed() && status == 0) status = 1;
  }
  return status;
}
