/*
 * Handles the window's function keys: a scan code becomes an action, which changes the volume or
 * mute state or saves a picture, and then reports itself in the title. Volume and mute stay
 * separate, and both go through one function to give the speaker its level. The notice's end time
 * doubles as its on/off state, infinity meaning none, so tick() has to be called once that time
 * comes to clear the title.
 */
#include "console/sdl/sdl_hotkeys.h"

#include <SDL.h>

#include <algorithm>
#include <iostream>

#include "console/sdl/sdl_screenshot.h"
#include "console/speaker_stream.h"

namespace q2 {

namespace {
constexpr int kVolumeStep = 10;
}  // namespace

Hotkey hotkeyFor(int sdlScancode) {
  switch (sdlScancode) {
    case SDL_SCANCODE_F9:
      return Hotkey::Mute;
    case SDL_SCANCODE_F10:
      return Hotkey::VolumeDown;
    case SDL_SCANCODE_F11:
      return Hotkey::VolumeUp;
    case SDL_SCANCODE_F12:
      return Hotkey::Screenshot;
    default:
      return Hotkey::None;
  }
}

// Volume 50 gives 0.25 and volume 10 gives 0.01; values out of range are clamped first.
float speakerLevel(int volume, bool muted) {
  if (muted) return 0;
  const float v = static_cast<float>(std::clamp(volume, 0, 100)) / 100;
  return v * v;
}

SdlHotkeys::SdlHotkeys(SDL_Window* window, SpeakerStream& speaker, std::string screenshotFolder,
                       int volume, bool muted)
    : window_(window),
      speaker_(speaker),
      screenshotFolder_(std::move(screenshotFolder)),
      volume_(std::clamp(volume, 0, 100)),
      muted_(muted) {
  applyLevel();
}

void SdlHotkeys::applyLevel() {
  speaker_.setLevel(speakerLevel(volume_, muted_));
}

bool SdlHotkeys::handle(int sdlScancode, bool repeat, const Console* console, double now) {
  const Hotkey key = hotkeyFor(sdlScancode);
  switch (key) {
    case Hotkey::None:
      return false;
    case Hotkey::Mute:
      // A held key would otherwise flip the sound on and off with each repeat. The key is still
      // taken from the game.
      if (repeat) return true;
      muted_ = !muted_;
      applyLevel();
      notice(muted_ ? "sound off" : "sound on, volume " + std::to_string(volume_), now);
      return true;
    case Hotkey::VolumeDown:
    case Hotkey::VolumeUp:
      volume_ =
          std::clamp(volume_ + (key == Hotkey::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
      // Changing the volume also ends a mute, so the new level is heard.
      muted_ = false;
      applyLevel();
      notice("volume " + std::to_string(volume_), now);
      return true;
    case Hotkey::Screenshot: {
      if (repeat || !console) return true;
      std::string error;
      const std::string path = saveScreenshot(*console, screenshotFolder_, error);
      if (path.empty()) {
        std::cerr << "quorv2: no screenshot: " << error << '\n';
        notice("no screenshot (" + error + ")", now);
      } else {
        notice("screenshot " + path, now);
      }
      return true;
    }
  }
  return false;
}

void SdlHotkeys::notice(const std::string& text, double now, double seconds) {
  notice_ = text;
  // Set before the title is rebuilt, because setTitle() shows the notice only when the end time is
  // finite.
  noticeEnds_ = now + seconds;
  setTitle(title_);
}

void SdlHotkeys::setTitle(const std::string& title) {
  title_ = title;
  SDL_SetWindowTitle(window_,
                     (noticeEnds_ == INFINITY ? title_ : title_ + " - " + notice_).c_str());
}

void SdlHotkeys::tick(double now) {
  if (now < noticeEnds_) return;
  noticeEnds_ = INFINITY;
  setTitle(title_);
}

}  // namespace q2
