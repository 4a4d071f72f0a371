// Whether the window is in use, and the emulated PC's clock, which stands still while it is not:
// a player who leaves the window finds the countdown, the monsters and the music where they were.
#pragma once

#include <SDL.h>

#include <optional>

namespace q2 {

class WindowActivity {
 public:
  // `pauseWhenInactive` false: the clock runs on while the window is not in use.
  explicit WindowActivity(bool pauseWhenInactive = true) : pause_(pauseWhenInactive) {}

  // An SDL window event (SDL_WINDOWEVENT_...) seen when the real clock showed `raw` seconds;
  // true when the window became active or inactive with it. The window counts as in use until
  // the desktop says otherwise: without a window manager it may never be given the focus, and
  // its keys still reach it.
  bool windowEvent(int event, double raw);

  bool active() const { return focused_ && shown_; }
  bool paused() const { return pausedSince_.has_value(); }

  // The clock that the game sees: `raw` less the time spent paused.
  double now(double raw) const { return (pausedSince_ ? *pausedSince_ : raw) - pausedTotal_; }

 private:
  bool pause_;
  bool focused_ = true;
  bool shown_ = true;
  std::optional<double> pausedSince_;
  double pausedTotal_ = 0;
};

}  // namespace q2
