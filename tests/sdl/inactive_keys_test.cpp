// Keys typed into another window, and pad presses, never reach the game, whether the clock pauses
// meanwhile or not; once the window is back its keys do.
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

// Releases are sent as well because a real keyboard sends them; they must add no keys of their
// own.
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

// Keeps waiting until 0.3 seconds have passed on the window's own clock, since a single wait may
// return early. With pausing on, that clock stands still while the window is away, so the focus
// must be back, or already queued, for this to end.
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
    // WindowActivity can hold back a loss that comes before the first focus, so the window is
    // given the focus first and the loss below counts at once.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);  // the player was in the window
    waitAWhile(window);

    // Everything up to the returning focus is queued before the window looks at any of it. Each
    // key must be judged by the window events ahead of it; judged by the state at the end, with
    // the focus back, they would all get through.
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
    // Five presses give five keys: the releases add none, and nothing typed earlier turns up late.
    // The assertion also guards the indexing below.
    ASSERT_EQ(back.size(), 5u) << "the window's own keys";
    EXPECT_EQ(back[0].scanCode, scan::kE);
    EXPECT_EQ(back[1].scanCode, scan::kY);
    EXPECT_EQ(back[2].scanCode, scan::kUp);
    // The keypad's 4 arrives with the scan code of the left arrow.
    EXPECT_EQ(back[3].scanCode, scan::kLeft);
    EXPECT_EQ(back[4].scanCode, scan::kEnter);
  }
}

// The window's own gamepads: a press while another window has the focus counts for nothing.
TEST(InactiveWindow, PadPressesElsewhereNeverReachTheGame) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SdlOptions options;
  options.mute = true;
  // pressA() below waits while the focus is away, and its waits are measured on the window's
  // clock, which therefore has to run on.
  options.pauseWhenInactive = false;
  SdlFrontend window(options);
  Console con(window);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* pad = SDL_JoystickOpen(index);
  ASSERT_NE(pad, nullptr);
  waitAWhile(window);  // the window takes the pad
  // A pad's state is sampled, so press and release each need a wait to be noticed. Holding the
  // button for about 0.3 seconds stays below the half-second repeat delay seen in the gamepad
  // tests.
  const auto pressA = [&] {
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    std::vector<RawKey> keys = waitAWhile(window);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    const std::vector<RawKey> more = waitAWhile(window);
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  // Without this check the empty result below would also pass for a pad the window never opened.
  ASSERT_EQ(pressA().size(), 1u) << "the pad does not reach the window at all";
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(pressA().empty());
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  const std::vector<RawKey> back = pressA();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].scanCode, scan::kEnter);
  SDL_JoystickClose(pad);
}

}  // namespace
}  // namespace q2
