// Keys typed into another window never reach the game, whether the clock pauses meanwhile or not;
// once the window is back its keys do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/sdl/sdl_frontend.h"
#include "sdl/sdl_events.h"

namespace q2 {
namespace {

using test::pushKey;

void pushWindowEvent(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  SDL_PushEvent(&e);
}

void pushKeyUp(SDL_Scancode scancode, SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
}

// A player's letters, a steering arrow, the keypad and Enter, each pressed and let go.
void typeGameKeys() {
  pushKey(SDL_SCANCODE_E, 'e', "e");
  pushKeyUp(SDL_SCANCODE_E, 'e');
  pushKey(SDL_SCANCODE_Y, 'y', "y");
  pushKeyUp(SDL_SCANCODE_Y, 'y');
  pushKey(SDL_SCANCODE_UP, SDLK_UP, nullptr);
  pushKeyUp(SDL_SCANCODE_UP, SDLK_UP);
  pushKey(SDL_SCANCODE_KP_4, SDLK_KP_4, nullptr);
  pushKeyUp(SDL_SCANCODE_KP_4, SDLK_KP_4);
  pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, "\r");
  pushKeyUp(SDL_SCANCODE_RETURN, SDLK_RETURN);
}

std::vector<RawKey> waitAWhile(SdlFrontend& window) {
  std::vector<RawKey> keys;
  const double until = window.now() + 0.3;
  while (window.now() < until) window.wait(until, keys);
  return keys;
}

TEST(InactiveWindow, KeysTypedElsewhereNeverReachTheGame) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "pausing" : "not pausing");
    SdlOptions options;
    options.mute = true;
    options.pauseWhenInactive = pause;
    SdlFrontend window(options);
    Console con(window);
    waitAWhile(window);

    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    typeGameKeys();
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    typeGameKeys();
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    typeGameKeys();  // restored but still without the focus
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    const std::vector<RawKey> elsewhere = waitAWhile(window);
    EXPECT_TRUE(elsewhere.empty()) << elsewhere.size() << " keys reached the game, the first "
                                   << int(elsewhere.empty() ? 0 : elsewhere[0].scanCode);

    typeGameKeys();
    const std::vector<RawKey> back = waitAWhile(window);
    ASSERT_EQ(back.size(), 5u) << "the window's own keys";
    EXPECT_EQ(back[0].scanCode, scan::kE);
    EXPECT_EQ(back[1].scanCode, scan::kY);
    EXPECT_EQ(back[2].scanCode, scan::kUp);
    EXPECT_EQ(back[3].scanCode, scan::kLeft);
    EXPECT_EQ(back[4].scanCode, scan::kEnter);
  }
}

}  // namespace
}  // namespace q2
