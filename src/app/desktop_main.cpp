// The program on the desktop: the game in its window, or headless for scripts and replays. Both
// play through runDesktop (desktop_run.cpp); what differs between them is chosen here.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop_run.h"
#include "app/desktop_window.h"
#include "app/exit_status.h"
#include "app/player_folders.h"
#include "console/headless/headless_frontend.h"
#include "console/host_files.h"
#include "q2_version.h"

namespace {

using namespace q2;

// The headless runner of --script or --replay (whose lines are the shots it takes); nullptr with
// a message when they cannot be used.
std::unique_ptr<HeadlessFrontend> headlessRunner(const Options& options, Script& replayShots) {
  if (options.scriptPath.empty() && options.replayPath.empty()) {
    std::cerr << "quorv2: --headless needs --script FILE or --replay FILE\nTry 'quorv2 --help'.\n";
    return nullptr;
  }
  Script script;
  std::string error;
  if (!options.scriptPath.empty() && !Script::load(options.scriptPath, script, error)) {
    std::cerr << "quorv2: " << error << "\n";
    return nullptr;
  }
  if (!options.replayPath.empty()) std::swap(script, replayShots);
  const bool empty = script.lines.empty();
  HeadlessOptions headlessOptions;
  headlessOptions.clockAtStart = options.clockAtStart;
  auto runner = std::make_unique<HeadlessFrontend>(std::move(script), headlessOptions);
  if (empty) runner->stopAt(0);  // nothing to do: the run ends at its first wait
  return runner;
}

}  // namespace

int main(int argc, char** argv) {
  const OptionsResult parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "quorv2: " << parsed.error << "\nTry 'quorv2 --help'.\n";
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.help || options.version) {
    std::cout << (options.help ? helpText() : "quorv2 " Q2_VERSION_TEXT "\n");
    return kExitPlayed;
  }

  const EnvLookup env = processEnvironment();
  const std::string dataDir = dataFolder(options.dataDir, options.headless, env);
  // Told before a game is played, and again when a save fails.
  const std::string dataProblem = prepareDataFolder(dataDir);
  std::string problem;
  // Found now rather than after the whole game has been played.
  if (!options.recordPath.empty() && !canReplace(options.recordPath, problem)) {
    std::cerr << "quorv2: cannot write '" << options.recordPath << "': " << problem << "\n";
    return kExitUsage;
  }

  Script replayShots;
  if (options.headless) {
    const auto runner = headlessRunner(options, replayShots);
    if (!runner) return kExitUsage;
    return runDesktop(options, *runner, runner.get(), nullptr, std::move(replayShots), dataDir);
  }
  const auto window = DesktopWindow::open(options, env, dataDir, dataProblem);
  if (!window) return kExitFailed;
  return runDesktop(options, window->frontend(), nullptr, window.get(), {}, dataDir);
}
