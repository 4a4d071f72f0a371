// PC keyboard scan codes (set 1) and the names by which scripts and tests press keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/frontend.h"

namespace q2 {

namespace scan {
constexpr uint8_t kEscape = 1;
constexpr uint8_t k1 = 2;  // digits 1..9, 0 are 2..11
constexpr uint8_t k0 = 11;
constexpr uint8_t kMinus = 12;
constexpr uint8_t kEquals = 13;
constexpr uint8_t kBackspace = 14;
constexpr uint8_t kTab = 15;
constexpr uint8_t kQ = 16;
constexpr uint8_t kW = 17;
constexpr uint8_t kE = 18;
constexpr uint8_t kR = 19;
constexpr uint8_t kT = 20;
constexpr uint8_t kY = 21;
constexpr uint8_t kU = 22;
constexpr uint8_t kI = 23;
constexpr uint8_t kO = 24;
constexpr uint8_t kP = 25;
constexpr uint8_t kLeftBracket = 26;
constexpr uint8_t kRightBracket = 27;
constexpr uint8_t kEnter = 28;
constexpr uint8_t kCtrl = 29;
constexpr uint8_t kA = 30;
constexpr uint8_t kS = 31;
constexpr uint8_t kD = 32;
constexpr uint8_t kF = 33;
constexpr uint8_t kG = 34;
constexpr uint8_t kH = 35;
constexpr uint8_t kJ = 36;
constexpr uint8_t kK = 37;
constexpr uint8_t kL = 38;
constexpr uint8_t kSemicolon = 39;
constexpr uint8_t kApostrophe = 40;
constexpr uint8_t kGrave = 41;
constexpr uint8_t kLeftShift = 42;
constexpr uint8_t kBackslash = 43;
constexpr uint8_t kZ = 44;
constexpr uint8_t kX = 45;
constexpr uint8_t kC = 46;
constexpr uint8_t kV = 47;
constexpr uint8_t kB = 48;
constexpr uint8_t kN = 49;
constexpr uint8_t kM = 50;
constexpr uint8_t kComma = 51;
constexpr uint8_t kPeriod = 52;
constexpr uint8_t kSlash = 53;
constexpr uint8_t kRightShift = 54;
constexpr uint8_t kKeypadStar = 55;
constexpr uint8_t kAlt = 56;
constexpr uint8_t kSpace = 57;
constexpr uint8_t kCapsLock = 58;
constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kF10 = 68;
constexpr uint8_t kNumLock = 69;
constexpr uint8_t kScrollLock = 70;
constexpr uint8_t kHome = 71;  // keypad 7 (and, extended, the cursor block's Home)
constexpr uint8_t kUp = 72;    // keypad 8 (and, extended, the cursor block's Up)
constexpr uint8_t kPageUp = 73;
constexpr uint8_t kKeypadMinus = 74;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kKeypad5 = 76;
constexpr uint8_t kRight = 77;
constexpr uint8_t kKeypadPlus = 78;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPageDown = 81;
constexpr uint8_t kInsert = 82;
constexpr uint8_t kDelete = 83;
constexpr uint8_t kF11 = 87;
constexpr uint8_t kF12 = 88;
}  // namespace scan

// BIOS shift and lock flag bits.
namespace kbflag {
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kAlt = 0x08;
constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;
constexpr uint8_t kInsert = 0x80;
}  // namespace kbflag

// A key by its script name: "a"-"z", "0"-"9", "space", "enter", "backspace", "escape", "tab",
// "up", "down", "left", "right" (the cursor block), "kp8", "kp2", "kp4", "kp6" (the keypad),
// "f1"-"f12", "capslock", "numlock", or one punctuation character, with optional "shift+",
// "ctrl+" and "alt+" prefixes. Nothing when the name is unknown.
std::optional<RawKey> keyFromName(std::string_view name);

// The key press that types `c` on a US keyboard (capitals and shifted punctuation with Shift).
std::optional<RawKey> keyForChar(char c);

// What the BIOS puts into the keyboard buffer for a press: one character, or a zero byte and the
// scan code for keys without one. `flags` is the BIOS flags byte at the press.
std::string keyCharacters(const RawKey& key, uint8_t flags);

// The BIOS flags once a press is taken: its Shift, Ctrl and Alt held, the lock keys toggled.
uint8_t flagsAfter(uint8_t flags, const RawKey& key);

}  // namespace q2
