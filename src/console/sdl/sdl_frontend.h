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
};

// Where a picture of 4:3 shape goes in an output of the given size: the largest 4:3 rectangle,
// centred, with black bars on the other sides.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};
Rect pictureRect(int outputWidth, int outputHeight);

class SdlFrontend : public Frontend {
 public:
  // Throws std::runtime_error when no window can be opened.
  explicit SdlFrontend(SdlOptions options = {});
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  double now() override;
  double clockAtStart() override { return clockAtStart_; }
  uint8_t initialLockFlags() override;
  void present(const Frame& frame) override;
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;

  bool hasAudio() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double clockAtStart_ = 0;
};

}  // namespace q2
