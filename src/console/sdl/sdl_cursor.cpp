/*
 * Shows the pointer on mouse movement in a window and hides it once 1.5 seconds pass without any.
 */
#include "console/sdl/sdl_cursor.h"

#include <SDL.h>

namespace q2 {

namespace {
constexpr double kShownSeconds = 1.5;
}

SdlCursor::SdlCursor(bool fullscreen) : fullscreen_(fullscreen) {
  SDL_ShowCursor(SDL_DISABLE);
}

void SdlCursor::moved(double now) {
  if (fullscreen_) return;
  // INFINITY doubles as "hidden", so further moves only extend the deadline.
  if (hideAt_ == INFINITY) SDL_ShowCursor(SDL_ENABLE);
  hideAt_ = now + kShownSeconds;
}

void SdlCursor::setFullscreen(bool fullscreen) {
  fullscreen_ = fullscreen;
  hideAt_ = INFINITY;
  SDL_ShowCursor(SDL_DISABLE);
}

void SdlCursor::tick(double now) {
  if (now < hideAt_) return;
  hideAt_ = INFINITY;
  SDL_ShowCursor(SDL_DISABLE);
}

}  // namespace q2
