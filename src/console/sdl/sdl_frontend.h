// The window frontend: an SDL2 window showing the emulated screen at 4:3, the keyboard as PC scan
// codes, the real clock and the speaker through the audio device. The only code that sees SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/frontend.h"

namespace q2 {

struct SdlOptions {
  int scale = 2;  // client area 320 x 240 times this
  bool fullscreen = false;
  bool mute = false;              // no audio device at all
  std::string tracePath;          // when set, key and frame times are written there at the end
  bool pauseWhenInactive = true;  // the emulated PC stops while the window has no focus
  bool muteWhenInactive = true;   // and its speaker is silent
  std::vector<std::string> gamepadMappings;  // extra SDL game controller mappings
  int width = 0;  // the client area in screen points; 0: 320 x 240 times `scale`
  int height = 0;
  int minimumSize = 64;  // the sides the window may take, as the settings accept them
  int maximumSize = 16384;
  std::optional<int> x;  // the frame's top-left corner on the desktop; nothing: centred
  std::optional<int> y;
  bool integerScaling = false;  // whole multiples of 320 x 240 only
  int volume = 100;             // 0-100
  bool startMuted = false;      // the mute key's state at start; the device opens all the same
  std::string screenshotFolder = ".";
  std::string startNotice;  // shown in the title for the first seconds
};

// What the window should look like next time: its inside's size and its frame's place out of
// fullscreen, fullscreen, and the volume keys' state.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool fullscreen = false;
  int volume = 100;
  bool muted = false;
};

class SdlFrontend : public Frontend {
 public:
  // Throws std::runtime_error when no window can be opened.
  explicit SdlFrontend(SdlOptions options = {});
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  void attach(Console& console) override { console_ = &console; }
  double now() override;
  double clockAtStart() override { return clockAtStart_; }
  uint8_t initialLockFlags() override;
  void present(const Frame& frame) override;
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;
  void withdrawTones(double from) override;

  bool hasAudio() const;
  WindowState windowState() const;
  // The state as the window opened, fitted to its display: what the player has changed since
  // is what differs from it.
  const WindowState& openedState() const;
  // A few words after the name in the title (an online game's input delay); "" for none.
  void setTitleStatus(const std::string& status);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double clockAtStart_ = 0;
  Console* console_ = nullptr;
};

}  // namespace q2
