// Where the window goes on the desktop. A place is the top-left corner of the window's frame
// (its title bar and borders included), the only corner a window manager puts where it is asked;
// a size is the inside, the picture's area.
#pragma once

#include <vector>

#include "console/sdl/sdl_picture.h"  // Rect

namespace q2 {

struct Decorations {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// The rectangle the frame takes for the inside `inside` (x, y: the frame's corner).
Rect frameRect(const Rect& inside, const Decorations& d);

// The display area of `areas` that the frame overlaps most; -1 when it overlaps none.
int displayUnder(const Rect& frame, const std::vector<Rect>& areas);

// `want` (frame corner and inside size) fitted into `area`: the inside shrunk until the frame
// fits (never below `minSize`), then moved until the whole frame is inside, the title bar first
// when even the smallest size does not fit.
Rect fitWindow(const Rect& want, const Decorations& d, const Rect& area, int minSize);

}  // namespace q2
