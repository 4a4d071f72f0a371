/*
 * Folds SDL's focus and visibility events into one in-use state and keeps the pause bookkeeping
 * behind now(). The callers take active() before they alter a flag, and changed() compares it with
 * the new state.
 */
#include "console/sdl/sdl_activity.h"

namespace q2 {

bool WindowActivity::windowEvent(int event, double raw) {
  const bool before = active();
  switch (event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Put off, not dropped: tick() applies the loss when the grace ends, unless the focus
      // arrives first.
      if (!everFocused_ && raw < grace_) {
        lostBeforeFocus_ = true;
        return false;
      }
      focused_ = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      everFocused_ = true;
      lostBeforeFocus_ = false;
      focused_ = true;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      shown_ = false;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
      shown_ = true;
      break;
    default:
      return false;
  }
  return changed(before, raw);
}

bool WindowActivity::tick(double raw) {
  if (!lostBeforeFocus_ || raw < grace_) return false;
  const bool before = active();
  lostBeforeFocus_ = false;
  focused_ = false;
  return changed(before, raw);
}

bool WindowActivity::changed(bool before, double raw) {
  if (active() == before) return false;
  if (!active() && pause_) {
    pausedSince_ = raw;
  } else if (active() && pausedSince_) {
    // First paused at 10 and resumed at 15, the total becomes 5, so now(15) continues from 10.
    pausedTotal_ += raw - *pausedSince_;
    pausedSince_.reset();
  }
  return true;
}

}  // namespace q2
