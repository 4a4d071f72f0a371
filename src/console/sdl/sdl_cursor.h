// The mouse pointer: the game has no use for it, so it stays out of the picture. In a window it
// shows for a moment when the mouse moves, so the player can find it; in fullscreen never.
#pragma once

#include <cmath>

namespace q2 {

class SdlCursor {
 public:
  explicit SdlCursor(bool fullscreen);
  void moved(double now);
  void setFullscreen(bool fullscreen);
  // When tick() next has something to do, on the frontend's clock; INFINITY for never.
  double nextDue() const { return hideAt_; }
  void tick(double now);

 private:
  bool fullscreen_ = false;
  double hideAt_ = INFINITY;
};

}  // namespace q2
