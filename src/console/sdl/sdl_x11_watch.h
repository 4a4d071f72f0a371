// What the X server may do to the window behind SDL's back: another client destroys it, or the
// server itself goes away. Xlib's default handlers end the process then, and the game's recording
// and settings with it; watched, either ends the game as the close button does. Does nothing for
// the other video drivers, or in a build without the X11 headers.
#pragma once

#include <SDL.h>

namespace q2 {

class X11Watch {
 public:
  // Before SDL_Init, so that SDL's handler passes errors on to the watch's and puts it back at
  // SDL_Quit; one watch at a time (Xlib's handlers are the process's).
  X11Watch();
  // Once the window is open: watches it when it is an X11 window, and whichever X window SDL
  // puts behind it later.
  void watch(SDL_Window* window);
  // After SDL_Quit: SDL's connections close with the watch still on them (SDL reads its last
  // answers about the window only then). With SDL's video left up for the process's end, the
  // watch stays too.
  ~X11Watch();
  X11Watch(const X11Watch&) = delete;
  X11Watch& operator=(const X11Watch&) = delete;

  // What ended the window, for the player: nullptr while it is there.
  const char* lost() const;
  // The connection to wait on in place of SDL_WaitEventTimeout, -1 for none. Waiting, SDL has
  // every event pushed meanwhile send the window a wakeup through a second connection of its own,
  // where a lost server cannot be survived (Xlib's exit can be replaced only per connection).
  int connection() const;
  // Before SDL_Quit: no more events are looked at.
  void release();
};

}  // namespace q2
