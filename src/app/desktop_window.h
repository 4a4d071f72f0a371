// The desktop program's window: opened as the settings file left it with the command line on top,
// its title telling of an online game, and what the player changed in it kept for the next
// start. A build without SDL has none (no_window.cpp), and says so.
#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/player_folders.h"
#include "console/frontend.h"

namespace q2 {

class DesktopWindow {
 public:
  // The window, or nullptr (having said why on standard error) when none can be opened.
  // `dataProblem` is what is wrong with the data folder, told in the window too.
  static std::unique_ptr<DesktopWindow> open(const Options& options, const EnvLookup& env,
                                             const std::string& dataDir,
                                             const std::string& dataProblem);
  virtual ~DesktopWindow() = default;

  virtual Frontend& frontend() = 0;
  // The server the settings file names for online games ("" when none).
  virtual std::string onlineServer() const = 0;
  virtual void showTitleStatus(const std::string& text) = 0;
  // Keeps the window alive while an online game waits; false when the player closed it.
  virtual bool keepWaiting() = 0;
  // After the game: writes what the player changed in the window to the settings file.
  virtual void remember() = 0;
};

}  // namespace q2
