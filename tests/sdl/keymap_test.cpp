// Player 1 steers with the cursor block or the keypad: each gives the PC key of its direction.
#include <SDL.h>
#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/sdl/sdl_keymap.h"

namespace q2 {
namespace {

// Gives pcKeyFor an SDL scancode, keycode and modifier state and checks the PC key that comes
// back. The keypad and the cursor block share scan codes, so the extended flag alone tells them
// apart: keypad 8 and the Up arrow both give kUp, and only the arrow is extended. For Enter it is
// the keypad's key that is extended. The modifiers and a key that gives nothing follow the table.
TEST(Keymap, TheKeypadAndTheCursorBlockGiveThePcKeysOfTheirPlaces) {
  const struct {
    SDL_Scancode key;
    SDL_Keycode sym;
    uint8_t scan;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_KP_8, SDLK_KP_8, scan::kUp, false},
      {SDL_SCANCODE_KP_2, SDLK_KP_2, scan::kDown, false},
      {SDL_SCANCODE_KP_4, SDLK_KP_4, scan::kLeft, false},
      {SDL_SCANCODE_KP_6, SDLK_KP_6, scan::kRight, false},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, scan::kHome, false},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, scan::kPageUp, false},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, scan::kEnd, false},
      {SDL_SCANCODE_KP_3, SDLK_KP_3, scan::kPageDown, false},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, scan::kKeypad5, false},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, scan::kInsert, false},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, scan::kEnter, true},
      {SDL_SCANCODE_UP, SDLK_UP, scan::kUp, true},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, scan::kDown, true},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, scan::kLeft, true},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, scan::kRight, true},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, scan::kEnter, false},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, scan::kEscape, false},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, scan::kSpace, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    const auto key = pcKeyFor(c.key, c.sym, KMOD_NONE);
    // Ends the test at the first key without a mapping, since the lines below read through the
    // optional.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->scanCode, c.scan);
    EXPECT_EQ(key->extended, c.extended);
    EXPECT_FALSE(key->shift || key->ctrl || key->alt);
  }
  // Each round mixes one left and one right modifier, so the two rounds cover all four bits.
  for (const int mods : {KMOD_LSHIFT | KMOD_RCTRL, KMOD_RSHIFT | KMOD_LCTRL}) {
    const auto mod = static_cast<uint16_t>(mods);
    const auto shifted = pcKeyFor(SDL_SCANCODE_KP_4, SDLK_KP_4, mod);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_TRUE(shifted->shift && shifted->ctrl && !shifted->alt) << "either Shift, either Ctrl";
  }
  // Shift pressed by itself gives no key, though its own bit is already in the modifier state.
  EXPECT_FALSE(pcKeyFor(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT).has_value());
}

}  // namespace
}  // namespace q2
