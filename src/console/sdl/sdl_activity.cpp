#include "console/sdl/sdl_activity.h"

namespace q2 {

bool WindowActivity::windowEvent(int event, double raw) {
  const bool before = active();
  switch (event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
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
  if (active() == before) return false;
  if (!active() && pause_) {
    pausedSince_ = raw;
  } else if (active() && pausedSince_) {
    pausedTotal_ += raw - *pausedSince_;
    pausedSince_.reset();
  }
  return true;
}

}  // namespace q2
