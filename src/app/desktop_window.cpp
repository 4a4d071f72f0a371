#include "app/desktop_window.h"

#include <iostream>
#include <vector>

#include "app/settings_file.h"
#include "console/sdl/sdl_frontend.h"

namespace q2 {

namespace {

// The window as the settings file left it, with the command line on top.
SdlOptions windowOptions(const Options& options, const Config& config,
                         const std::string& screenshotFolder, const std::string& notice) {
  SdlOptions o;
  o.width = config.width;
  o.height = config.height;
  o.minimumSize = kMinWindowSize;
  o.maximumSize = kMaxWindowSize;
  o.startNotice = notice;
  if (options.scale) {
    o.scale = *options.scale;
    o.width = 0;
    o.height = 0;
  }
  o.x = config.x;
  o.y = config.y;
  o.fullscreen = options.fullscreen || config.fullscreen;
  o.integerScaling = config.scaling == Scaling::Integer;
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

class SdlWindow : public DesktopWindow {
 public:
  SdlWindow(const Options& options, ConfigRead config, std::string configPath,
            const std::string& screenshotFolder, const std::string& notice)
      : config_(std::move(config)),
        configPath_(std::move(configPath)),
        window_(windowOptions(options, config_.config, screenshotFolder, notice)) {}

  Frontend& frontend() override { return window_; }
  std::string onlineServer() const override { return config_.config.onlineServer; }
  void showTitleStatus(const std::string& text) override { window_.setTitleStatus(text); }
  bool keepWaiting() override {
    std::vector<RawKey> ignored;
    return window_.wait(window_.now(), ignored);
  }

  // Keeps what the player changed in the window (its size and place, fullscreen, the sound keys)
  // for the next start. What the window opened with (the command line's --scale and --fullscreen
  // among it) stays for this run only.
  void remember() override {
    if (!config_.usable) return;
    Config config = config_.config;
    const WindowState now = window_.windowState();
    const WindowState& opened = window_.openedState();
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
    if (!writeConfig(configPath_, config, error)) std::cerr << "quorv2: " << error << "\n";
  }

 private:
  ConfigRead config_;
  std::string configPath_;
  SdlFrontend window_;
};

}  // namespace

std::unique_ptr<DesktopWindow> DesktopWindow::open(const Options& options, const EnvLookup& env,
                                                   const std::string& dataDir,
                                                   const std::string& dataProblem) {
  try {
    std::string configPath = configFolder(env) + "/quorv2.conf";
    ConfigRead config = readConfig(configPath, std::cerr);
    if (!dataProblem.empty()) std::cerr << "quorv2: " << dataProblem << "\n";
    return std::make_unique<SdlWindow>(options, std::move(config), std::move(configPath),
                                       picturesFolder(dataDir, env), dataProblem);
  } catch (const std::exception& e) {
    std::cerr << "quorv2: " << e.what() << "\n";
    return nullptr;
  }
}

}  // namespace q2
