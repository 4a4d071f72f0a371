#include "console/web/web_keys.h"

#include <string_view>

#include "console/cp437.h"
#include "console/keys.h"

namespace q2 {

namespace {

struct Position {
  std::string_view code;
  uint8_t scan;
  bool extended;
};

// Keys that type no character, found by where they are. The keypad gives its PC scan codes
// whatever the browser's Num Lock; with the host's Num Lock on it also types what the host
// types there (a digit, the decimal sign), as the window does.
constexpr Position kPositions[] = {
    {"Escape", scan::kEscape, false},
    {"Backspace", scan::kBackspace, false},
    {"Tab", scan::kTab, false},
    {"Enter", scan::kEnter, false},
    {"Space", scan::kSpace, false},
    {"CapsLock", scan::kCapsLock, false},
    {"NumLock", scan::kNumLock, false},
    {"ScrollLock", scan::kScrollLock, false},
    {"ArrowUp", scan::kUp, true},
    {"ArrowDown", scan::kDown, true},
    {"ArrowLeft", scan::kLeft, true},
    {"ArrowRight", scan::kRight, true},
    {"Home", scan::kHome, true},
    {"End", scan::kEnd, true},
    {"PageUp", scan::kPageUp, true},
    {"PageDown", scan::kPageDown, true},
    {"Insert", scan::kInsert, true},
    {"Delete", scan::kDelete, true},
    {"Numpad7", scan::kHome, false},
    {"Numpad8", scan::kUp, false},
    {"Numpad9", scan::kPageUp, false},
    {"Numpad4", scan::kLeft, false},
    {"Numpad5", scan::kKeypad5, false},
    {"Numpad6", scan::kRight, false},
    {"Numpad1", scan::kEnd, false},
    {"Numpad2", scan::kDown, false},
    {"Numpad3", scan::kPageDown, false},
    {"Numpad0", scan::kInsert, false},
    {"NumpadDecimal", scan::kDelete, false},
    {"NumpadSubtract", scan::kKeypadMinus, false},
    {"NumpadAdd", scan::kKeypadPlus, false},
    {"NumpadMultiply", scan::kKeypadStar, false},
    {"NumpadDivide", scan::kSlash, true},
    {"NumpadEnter", scan::kEnter, true},
};

constexpr uint8_t kLetterScan[26] = {
    scan::kA, scan::kB, scan::kC, scan::kD, scan::kE, scan::kF, scan::kG, scan::kH, scan::kI,
    scan::kJ, scan::kK, scan::kL, scan::kM, scan::kN, scan::kO, scan::kP, scan::kQ, scan::kR,
    scan::kS, scan::kT, scan::kU, scan::kV, scan::kW, scan::kX, scan::kY, scan::kZ};

const Position* findPosition(std::string_view code) {
  for (const Position& p : kPositions) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

RawKey press(uint8_t scanCode, bool extended, const BrowserKey& event) {
  RawKey key;
  key.scanCode = scanCode;
  key.extended = extended;
  key.shift = event.shift;
  return key;
}

}  // namespace

std::optional<RawKey> pcKeyForBrowser(const BrowserKey& event) {
  const bool chooser = event.altGraph;  // AltGr picks a character; it is no shortcut
  if (event.meta || (!chooser && (event.ctrl || event.alt))) return std::nullopt;
  if (const Position* p = findPosition(event.code)) {
    RawKey key = press(p->scan, p->extended, event);
    const bool keypad = event.code.substr(0, 6) == "Numpad" && !p->extended;
    if (keypad && event.key.size() == 1 && event.key[0] > ' ' && event.key[0] < 127) {
      key.typed = true;
      key.character = static_cast<uint8_t>(event.key[0]);
    }
    return key;
  }
  if (event.key.size() == 1) {
    const char c = event.key[0];
    if (c >= 'a' && c <= 'z') return press(kLetterScan[c - 'a'], false, event);
    if (c >= 'A' && c <= 'Z') return press(kLetterScan[c - 'A'], false, event);
    if (c > ' ' && c < 127) return keyForChar(c);
  }
  // A letter of the layout's that no US key types (é on a French keyboard) types itself where
  // the PC has it, as in the window, on the key it is on.
  if (const auto typed = cp437FromUtf8(event.key); typed && *typed >= 0x80) {
    RawKey key;
    if (event.code.size() == 4 && event.code.substr(0, 3) == "Key" && event.code[3] >= 'A' &&
        event.code[3] <= 'Z') {
      key = press(kLetterScan[event.code[3] - 'A'], false, event);
    } else if (event.code.size() == 6 && event.code.substr(0, 5) == "Digit" &&
               event.code[5] >= '0' && event.code[5] <= '9') {
      const int digit = event.code[5] - '0';
      key = press(static_cast<uint8_t>(digit == 0 ? scan::k0 : scan::k1 + digit - 1), false, event);
    }
    key.typed = true;
    key.character = *typed;
    return key;
  }
  // A letter key of a layout without Latin letters still plays by where it is.
  if (event.code.size() == 4 && event.code.substr(0, 3) == "Key" && event.code[3] >= 'A' &&
      event.code[3] <= 'Z') {
    return press(kLetterScan[event.code[3] - 'A'], false, event);
  }
  return std::nullopt;
}

}  // namespace q2
