// The program in the browser: the same game on the page's frontend. The page passes the address's
// settings as options (?seed=N becomes --seed N) and has the save folder loaded from the
// browser's storage before this runs; SCORE.DAT lives there.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/web/web_frontend.h"
#include "game/game.h"
#include "options.h"
#include "shell/shell.h"

namespace {

constexpr const char* kSaveFolder = "/quorv2";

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
  if (::chdir(kSaveFolder) != 0) {
    std::cerr << "quorv2: no save folder; the hall of fame will not be kept\n";
  }

  WebOptions webOptions;
  webOptions.mute = options.mute;
  webOptions.saveFolder = kSaveFolder;
  WebFrontend frontend(webOptions);

  ConsoleOptions consoleOptions;
  consoleOptions.display = options.display;
  consoleOptions.fixedSeed = options.seed;
  consoleOptions.mute = options.mute;

  Console con(frontend, consoleOptions);
  const int status = runGame(con, "SCORE.DAT");
  frontend.flushSaves();
  WebFrontend::ended(status);
  return status;
}
