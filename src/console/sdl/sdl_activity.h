// Whether the window is in use, and the emulated PC's clock, which stands still while it is not:
// a player who leaves the window finds the countdown, the monsters and the music where they were.
#pragma once

#include <SDL.h>

#include <cmath>
#include <optional>

namespace q2 {

class WindowActivity {
 public:
  // `pauseWhenInactive` false: the clock runs on while the window is not in use. Until the end
  // of `firstFocusGrace` (seconds on the real clock, from 0 at start) a window that has never
  // had the focus is not taken from the player by a report of the focus lost: desktops send one
  // while they map a window, before they give it the focus.
  explicit WindowActivity(bool pauseWhenInactive = true, double firstFocusGrace = 1.0)
      : pause_(pauseWhenInactive), grace_(firstFocusGrace) {}

  // An SDL window event (SDL_WINDOWEVENT_...) seen when the real clock showed `raw` seconds;
  // true when the window became active or inactive with it. The window counts as in use until
  // the desktop says otherwise: without a window manager it may never be given the focus, and
  // its keys still reach it.
  bool windowEvent(int event, double raw);

  // The grace ends at `raw`: true when the window, still never focused, is now out of use.
  bool tick(double raw);
  // When tick() has something to do, on the real clock.
  double nextDue() const { return lostBeforeFocus_ ? grace_ : INFINITY; }

  bool active() const { return focused_ && shown_; }
  bool paused() const { return pausedSince_.has_value(); }

  // The clock that the game sees: `raw` less the time spent paused.
  double now(double raw) const { return (pausedSince_ ? *pausedSince_ : raw) - pausedTotal_; }

 private:
  bool changed(bool before, double raw);

  bool pause_;
  double grace_;
  bool focused_ = true;
  bool shown_ = true;
  bool everFocused_ = false;
  bool lostBeforeFocus_ = false;  // within the grace, before the first focus
  std::optional<double> pausedSince_;
  double pausedTotal_ = 0;
};

}  // namespace q2
