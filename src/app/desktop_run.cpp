/*
 * Builds the run in layers: the given frontend, the online session over it when one was asked for,
 * the replay session over that, and the console on top. A failure to set up a layer returns before
 * the game starts. Afterwards the exit status passes through the replay session's end and then the
 * online session's, and a headless run writes its sound last.
 */
#include "app/desktop_run.h"

#include <cerrno>
#include <iostream>
#include <memory>

#include "app/exit_status.h"
#include "app/online_session.h"
#include "app/replay_session.h"
#include "console/host_files.h"
#include "shell/shell.h"

namespace q2 {

int runDesktop(const Options& options, Frontend& frontend, HeadlessFrontend* headless,
               DesktopWindow* window, Script replayShots, const std::string& dataDir) {
  ConsoleOptions consoleOptions = consoleOptionsOf(options);
  std::string scoreFile = dataDir + "/SCORE.DAT";

  OnlineSession online;
  const bool onlineGame = options.host || !options.join.empty() || !options.watch.empty();
  if (onlineGame) {
    // The window's title shows the delay and the last thing that happened.
    auto delayText = std::make_shared<std::string>(options.watch.empty() ? "" : "watching");
    // Shared because the callbacks stored in the online session outlive this block; both build the
    // title from the same two strings.
    auto eventText = std::make_shared<std::string>();
    auto showTitle = [window, delayText, eventText] {
      if (window) {
        window->showTitleStatus(*delayText + (eventText->empty() ? "" : "; " + *eventText));
      }
    };
    online.showStatus = [showTitle, eventText](const std::string& text) {
      std::cerr << "quorv2: " << text << "\n";
      *eventText = text;
      showTitle();
    };
    online.showDelay = [showTitle, delayText](int ms) {
      *delayText = "online, delay " + std::to_string(ms) + " ms";
      showTitle();
    };
    if (window) online.stillWaiting = [window] { return window->keepWaiting(); };
    const std::string server = window ? window->onlineServer() : "";
    const int ended = online.begin(options, server, frontend, !headless, consoleOptions, scoreFile);
    // A negative result means go on; anything else is the exit status of a run that ends here.
    if (ended >= 0) return ended;
  }

  ReplaySession session;
  session.virtualClock = onlineGame;
  std::string error;
  if (!session.begin(options, onlineGame ? online.frontend() : frontend, headless,
                     std::move(replayShots), headless ? "" : dataDir + "/last.q2r", consoleOptions,
                     scoreFile, error)) {
    std::cerr << "quorv2: " << error << "\n";
    return kExitUsage;
  }

  // The console outlives the game's end: a replay's last shots are taken of its final screen.
  Console con(session.frontend(), consoleOptions);
  online.setConsole(&con);
  int status = runGame(con, scoreFile);
  if (headless) headless->finish();
  status = session.end(status);
  if (headless && !online.figures().empty()) std::cerr << "quorv2: " << online.figures() << "\n";
  status = online.end(status);
  if (window) window->remember();
  // Cleared so that the message below cannot blame an error left over from earlier calls.
  if (headless) {
    // The sound up to the end of the game as the console saw it (a replay's own clock).
    errno = 0;
    if (!options.wavPath.empty() &&
        !headless->writeWav(options.wavPath, session.frontend().now())) {
      std::cerr << "quorv2: cannot write '" << options.wavPath << "'" << becauseOfErrno() << "\n";
      // Only a run that went well is turned into a failure; a status that already tells of another
      // problem is kept.
      if (status == kExitPlayed) status = kExitFailed;
    }
    if (headless->outputFailed() && status == kExitPlayed) status = kExitFailed;
  }
  return status;
}

}  // namespace q2
