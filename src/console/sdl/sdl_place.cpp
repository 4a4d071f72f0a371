#include "console/sdl/sdl_place.h"

#include <algorithm>
#include <cstdint>

namespace q2 {

Rect frameRect(const Rect& inside, const Decorations& d) {
  return Rect{inside.x, inside.y, inside.w + d.left + d.right, inside.h + d.top + d.bottom};
}

int displayUnder(const Rect& frame, const std::vector<Rect>& areas) {
  int best = -1;
  int64_t bestOverlap = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    const Rect& a = areas[i];
    const int64_t w =
        std::min<int64_t>(int64_t{frame.x} + frame.w, int64_t{a.x} + a.w) - std::max(frame.x, a.x);
    const int64_t h =
        std::min<int64_t>(int64_t{frame.y} + frame.h, int64_t{a.y} + a.h) - std::max(frame.y, a.y);
    if (w > 0 && h > 0 && w * h > bestOverlap) {
      bestOverlap = w * h;
      best = static_cast<int>(i);
    }
  }
  return best;
}

namespace {

// One axis: the inside's length and the frame's start, for decorations `before` and `after`.
void fitAxis(int& start, int& length, int before, int after, int areaStart, int areaLength,
             int minSize) {
  length = std::max(minSize, std::min(length, areaLength - before - after));
  const int frameLength = length + before + after;
  // The far edge first, then the near one: when the frame is too long, its start (the title
  // bar, the left border) stays on the display.
  start = std::min(start, areaStart + areaLength - frameLength);
  start = std::max(start, areaStart);
}

}  // namespace

Rect fitWindow(const Rect& want, const Decorations& d, const Rect& area, int minSize) {
  Rect r = want;
  fitAxis(r.x, r.w, d.left, d.right, area.x, area.w, minSize);
  fitAxis(r.y, r.h, d.top, d.bottom, area.y, area.h, minSize);
  return r;
}

}  // namespace q2
