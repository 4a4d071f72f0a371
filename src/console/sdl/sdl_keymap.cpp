/*
 * Translates an SDL key press into a PC scan code with its extended flag and modifiers. Letters go
 * by the layout's keycode through a table, and other keys by their physical position through a
 * switch. Both paths meet in a small scan/extended pair, where scan code 0 marks a key without a
 * PC counterpart and makes the result empty.
 */
#include "console/sdl/sdl_keymap.h"

#include <SDL.h>

#include "console/keys.h"

namespace q2 {

namespace {

// The defaults are the "no key" answer, so a case that names only a scan code gives a plain,
// non-extended key.
struct PcKey {
  uint8_t scan = 0;
  bool extended = false;
};

// Works from the place of the key, so the digit row gives digits even on layouts that print other
// signs there unshifted.
PcKey positionKey(int sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE:
      return {scan::kEscape};
    case SDL_SCANCODE_1:
    case SDL_SCANCODE_2:
    case SDL_SCANCODE_3:
    case SDL_SCANCODE_4:
    case SDL_SCANCODE_5:
    case SDL_SCANCODE_6:
    case SDL_SCANCODE_7:
    case SDL_SCANCODE_8:
    case SDL_SCANCODE_9:
      // Both SDL and the PC number these nine keys in a row, so 5 becomes k1 + 4. SDL puts 0 after
      // 9, and it has its own case.
      return {static_cast<uint8_t>(scan::k1 + (sc - SDL_SCANCODE_1))};
    case SDL_SCANCODE_0:
      return {scan::k0};
    case SDL_SCANCODE_MINUS:
      return {scan::kMinus};
    case SDL_SCANCODE_EQUALS:
      return {scan::kEquals};
    case SDL_SCANCODE_BACKSPACE:
      return {scan::kBackspace};
    case SDL_SCANCODE_TAB:
      return {scan::kTab};
    case SDL_SCANCODE_Q:
      return {scan::kQ};
    case SDL_SCANCODE_W:
      return {scan::kW};
    case SDL_SCANCODE_E:
      return {scan::kE};
    case SDL_SCANCODE_R:
      return {scan::kR};
    case SDL_SCANCODE_T:
      return {scan::kT};
    case SDL_SCANCODE_Y:
      return {scan::kY};
    case SDL_SCANCODE_U:
      return {scan::kU};
    case SDL_SCANCODE_I:
      return {scan::kI};
    case SDL_SCANCODE_O:
      return {scan::kO};
    case SDL_SCANCODE_P:
      return {scan::kP};
    case SDL_SCANCODE_LEFTBRACKET:
      return {scan::kLeftBracket};
    case SDL_SCANCODE_RIGHTBRACKET:
      return {scan::kRightBracket};
    case SDL_SCANCODE_RETURN:
      return {scan::kEnter};
    case SDL_SCANCODE_A:
      return {scan::kA};
    case SDL_SCANCODE_S:
      return {scan::kS};
    case SDL_SCANCODE_D:
      return {scan::kD};
    case SDL_SCANCODE_F:
      return {scan::kF};
    case SDL_SCANCODE_G:
      return {scan::kG};
    case SDL_SCANCODE_H:
      return {scan::kH};
    case SDL_SCANCODE_J:
      return {scan::kJ};
    case SDL_SCANCODE_K:
      return {scan::kK};
    case SDL_SCANCODE_L:
      return {scan::kL};
    case SDL_SCANCODE_SEMICOLON:
      return {scan::kSemicolon};
    case SDL_SCANCODE_APOSTROPHE:
      return {scan::kApostrophe};
    case SDL_SCANCODE_GRAVE:
      return {scan::kGrave};
    // The key by Enter has one PC scan code, whether SDL reports it as the US backslash or the
    // non-US hash.
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return {scan::kBackslash};
    case SDL_SCANCODE_Z:
      return {scan::kZ};
    case SDL_SCANCODE_X:
      return {scan::kX};
    case SDL_SCANCODE_C:
      return {scan::kC};
    case SDL_SCANCODE_V:
      return {scan::kV};
    case SDL_SCANCODE_B:
      return {scan::kB};
    case SDL_SCANCODE_N:
      return {scan::kN};
    case SDL_SCANCODE_M:
      return {scan::kM};
    case SDL_SCANCODE_COMMA:
      return {scan::kComma};
    case SDL_SCANCODE_PERIOD:
      return {scan::kPeriod};
    case SDL_SCANCODE_SLASH:
      return {scan::kSlash};
    case SDL_SCANCODE_KP_MULTIPLY:
      return {scan::kKeypadStar};
    case SDL_SCANCODE_SPACE:
      return {scan::kSpace};
    case SDL_SCANCODE_CAPSLOCK:
      return {scan::kCapsLock};
    case SDL_SCANCODE_F1:
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
    case SDL_SCANCODE_F4:
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F6:
    case SDL_SCANCODE_F7:
    case SDL_SCANCODE_F8:
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_F10:
      // Only F1 to F10 follow each other in PC scan codes. F11 and F12 were placed elsewhere, so
      // they can't join this sum.
      return {static_cast<uint8_t>(scan::kF1 + (sc - SDL_SCANCODE_F1))};
    case SDL_SCANCODE_F11:
      return {scan::kF11};
    case SDL_SCANCODE_F12:
      return {scan::kF12};
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return {scan::kNumLock};
    case SDL_SCANCODE_SCROLLLOCK:
      return {scan::kScrollLock};
    // Keypad keys share their scan codes with the cursor block and differ only in lacking the
    // extended flag. Keypad 8 and the up arrow both give kUp, the arrow with `extended` set.
    // Dropping the flag in either group would make the two indistinguishable.
    case SDL_SCANCODE_KP_7:
      return {scan::kHome};
    case SDL_SCANCODE_KP_8:
      return {scan::kUp};
    case SDL_SCANCODE_KP_9:
      return {scan::kPageUp};
    case SDL_SCANCODE_KP_MINUS:
      return {scan::kKeypadMinus};
    case SDL_SCANCODE_KP_4:
      return {scan::kLeft};
    case SDL_SCANCODE_KP_5:
      return {scan::kKeypad5};
    case SDL_SCANCODE_KP_6:
      return {scan::kRight};
    case SDL_SCANCODE_KP_PLUS:
      return {scan::kKeypadPlus};
    case SDL_SCANCODE_KP_1:
      return {scan::kEnd};
    case SDL_SCANCODE_KP_2:
      return {scan::kDown};
    case SDL_SCANCODE_KP_3:
      return {scan::kPageDown};
    case SDL_SCANCODE_KP_0:
      return {scan::kInsert};
    case SDL_SCANCODE_KP_PERIOD:
      return {scan::kDelete};
    // The extra key of non-US keyboards has a code of its own and must not fall in with the
    // ordinary backslash.
    case SDL_SCANCODE_NONUSBACKSLASH:
      return {86};
    // From here on come the extended keys, which reuse the code of an older key: keypad Enter is
    // Enter with the flag, keypad divide is slash with it.
    case SDL_SCANCODE_KP_ENTER:
      return {scan::kEnter, true};
    case SDL_SCANCODE_KP_DIVIDE:
      return {scan::kSlash, true};
    case SDL_SCANCODE_HOME:
      return {scan::kHome, true};
    case SDL_SCANCODE_UP:
      return {scan::kUp, true};
    case SDL_SCANCODE_PAGEUP:
      return {scan::kPageUp, true};
    case SDL_SCANCODE_LEFT:
      return {scan::kLeft, true};
    case SDL_SCANCODE_RIGHT:
      return {scan::kRight, true};
    case SDL_SCANCODE_END:
      return {scan::kEnd, true};
    case SDL_SCANCODE_DOWN:
      return {scan::kDown, true};
    case SDL_SCANCODE_PAGEDOWN:
      return {scan::kPageDown, true};
    case SDL_SCANCODE_INSERT:
      return {scan::kInsert, true};
    case SDL_SCANCODE_DELETE:
      return {scan::kDelete, true};
    default:
      // Shift, Ctrl and Alt pressed alone also end here; they count only as modifiers of another
      // key.
      return {};
  }
}

// Indexed by the letter's place in the alphabet. A table is needed because PC scan codes follow
// the keyboard's rows, not the alphabet.
constexpr uint8_t kLetterScan[26] = {
    scan::kA, scan::kB, scan::kC, scan::kD, scan::kE, scan::kF, scan::kG, scan::kH, scan::kI,
    scan::kJ, scan::kK, scan::kL, scan::kM, scan::kN, scan::kO, scan::kP, scan::kQ, scan::kR,
    scan::kS, scan::kT, scan::kU, scan::kV, scan::kW, scan::kX, scan::kY, scan::kZ};

}  // namespace

// Empty means that the PC keyboard has no such key here, and the caller has nothing to pass on.
std::optional<RawKey> pcKeyFor(int sdlScancode, int sdlKeycode, uint16_t sdlMod) {
  PcKey pc;
  // On a French layout the key in the US Q position has keycode a and gives kA. A layout whose
  // keycodes lie outside a to z falls back to the position, so its letter keys still work as on a
  // US keyboard.
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) {
    pc.scan = kLetterScan[sdlKeycode - SDLK_a];  // the letter printed on the key
  } else {
    pc = positionKey(sdlScancode);
  }
  if (pc.scan == 0) return std::nullopt;
  RawKey key;
  key.scanCode = pc.scan;
  key.extended = pc.extended;
  // Each mask covers the left and right key alike.
  key.shift = (sdlMod & KMOD_SHIFT) != 0;
  key.ctrl = (sdlMod & KMOD_CTRL) != 0;
  key.alt = (sdlMod & KMOD_ALT) != 0;
  return key;
}

}  // namespace q2
