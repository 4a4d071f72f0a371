// Events pushed into SDL's queue as the desktop would send them, for the window's tests on SDL's
// dummy video driver.
#pragma once

#include <SDL.h>

namespace q2::test {

// A key press with the text the layout typed for it (none when `text` is null).
inline void pushKey(SDL_Scancode scancode, SDL_Keycode sym, const char* text) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
  if (!text) return;
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.text[0] = text[0];
  SDL_PushEvent(&t);
}

}  // namespace q2::test
