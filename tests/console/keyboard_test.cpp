/*
 * These tests follow a key press from its name or character to a RawKey, through keyCharacters
 * with the current flags, and into the console's keyboard buffer. The table tests call the
 * conversion functions directly. The buffer and flag tests schedule presses on the headless
 * frontend and let simulated time pass before they read, because a press has no effect until the
 * console reaches its time.
 */
#include <gtest/gtest.h>

#include <string>

#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;
using testing::key;

// The key is changed as a copy, and all three modifiers are overwritten: one that is left out
// becomes false even if the key had it set.
RawKey with(RawKey k, bool shift, bool ctrl = false, bool alt = false) {
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  return k;
}

// A press whose character the window's keyboard layout gave (0: it typed none).
RawKey typed(RawKey k, uint8_t character) {
  // Both fields are needed, because a typed character of 0 means a press that gave nothing, which
  // differs from a press without layout information.
  k.typed = true;
  k.character = character;
  return k;
}

std::string twoChars(uint8_t code) {
  // The braces build the string from two separate characters. A plain C string would end at the
  // leading zero.
  return std::string{'\0', char(code)};
}

struct CharCase {
  RawKey key;
  // The shift and lock state goes to keyCharacters separately from the modifier fields inside the
  // key.
  uint8_t flags;
  std::string expected;
};

TEST(KeyCharacters, Table) {
  using namespace kbflag;
  // CapsLock affects letters only, and Shift reverses it. On the keypad, NumLock and Shift cancel
  // each other: kUp gives "8" with either one and the two-character code with both or neither. The
  // extended arrow ignores NumLock. In the typed rows the layout's character wins over the flags,
  // so '2' with Shift stays "2" and '@' with Alt stays "@", while a character of 0 yields an empty
  // string.
  const CharCase cases[] = {
      {key(scan::kA), 0, "a"},
      {key(scan::kA), kLeftShift, "A"},
      {key(scan::kA), kRightShift, "A"},
      {key(scan::kA), kCapsLock, "A"},
      {key(scan::kA), kCapsLock | kLeftShift, "a"},
      {key(scan::k1), kCapsLock, "1"},
      {key(scan::k1), kLeftShift, "!"},
      {key(scan::kSlash), kLeftShift, "?"},
      {key(scan::kApostrophe), kRightShift, "\""},
      {key(scan::kC), kCtrl, "\x03"},
      {key(scan::kZ), kCtrl | kLeftShift, "\x1a"},
      {key(scan::kEnter), 0, "\r"},
      {key(scan::kBackspace), 0, "\b"},
      {key(scan::kTab), 0, "\t"},
      {key(scan::kEscape), 0, "\x1b"},
      {key(scan::kSpace), kLeftShift, " "},
      {key(scan::kUp, true), 0, twoChars(scan::kUp)},
      {key(scan::kUp, true), kNumLock, twoChars(scan::kUp)},
      {key(scan::kHome, true), 0, twoChars(scan::kHome)},
      {key(scan::kUp), 0, twoChars(scan::kUp)},
      {key(scan::kUp), kNumLock, "8"},
      {key(scan::kUp), kNumLock | kLeftShift, twoChars(scan::kUp)},
      {key(scan::kUp), kLeftShift, "8"},
      {key(scan::kDelete), kNumLock, "."},
      {key(scan::kF1), 0, twoChars(scan::kF1)},
      {key(scan::kF10), kLeftShift, twoChars(scan::kF10)},
      {key(scan::kA), kAlt, twoChars(scan::kA)},
      {key(scan::kCapsLock), 0, ""},
      {key(scan::kNumLock), 0, ""},
      {key(scan::kLeftShift), kLeftShift, ""},
      {key(scan::kCtrl), kCtrl, ""},
      {key(scan::kAlt), kAlt, ""},
      {typed(key(static_cast<uint8_t>(scan::k1 + 1)), '2'), kLeftShift, "2"},
      {typed(key(static_cast<uint8_t>(scan::k1 + 1)), 0x82), kCapsLock, "\x82"},
      {typed(key(scan::kLeftBracket), 0), 0, ""},
      {typed(key(0), '@'), kAlt, "@"},
  };
  for (const CharCase& c : cases) {
    EXPECT_EQ(keyCharacters(c.key, c.flags), c.expected)
        << "scan " << int(c.key.scanCode) << (c.key.extended ? " extended" : "") << " flags "
        << int(c.flags);
  }
}

TEST(KeyCharacters, EveryPrintableCharacterTypesItself) {
  for (int c = 32; c < 127; ++c) {
    const auto k = keyForChar(char(c));
    ASSERT_TRUE(k) << "char " << c;
    // keyCharacters is given Shift through the flags, so the shift that keyForChar asks for has to
    // be carried over for the round trip to work.
    const uint8_t flags = k->shift ? kbflag::kLeftShift : 0;
    EXPECT_EQ(keyCharacters(*k, flags), std::string(1, char(c))) << "char " << c;
  }
}

TEST(KeyNames, Table) {
  struct NameCase {
    const char* name;
    std::optional<RawKey> expected;
  };
  // "up" and "kp8" share one scan code and differ only in the extended mark. Modifier prefixes can
  // be combined, but a prefix without a key after it, as in "shift+", names nothing. Function keys
  // outside the known range, such as f0 and f13, give nullopt as well.
  const NameCase cases[] = {
      {"a", key(scan::kA)},
      {"z", key(scan::kZ)},
      {"0", key(scan::k0)},
      {"space", key(scan::kSpace)},
      {"enter", key(scan::kEnter)},
      {"backspace", key(scan::kBackspace)},
      {"escape", key(scan::kEscape)},
      {"tab", key(scan::kTab)},
      {"up", key(scan::kUp, true)},
      {"right", key(scan::kRight, true)},
      {"kp8", key(scan::kUp)},
      {"kp6", key(scan::kRight)},
      {"f1", key(scan::kF1)},
      {"f10", key(scan::kF10)},
      {"f12", key(scan::kF12)},
      {"capslock", key(scan::kCapsLock)},
      {"numlock", key(scan::kNumLock)},
      {"?", with(key(scan::kSlash), true)},
      {",", key(scan::kComma)},
      {"shift+a", with(key(scan::kA), true)},
      {"ctrl+c", with(key(scan::kC), false, true)},
      {"alt+x", with(key(scan::kX), false, false, true)},
      {"shift+ctrl+up", with(key(scan::kUp, true), true, true)},
      {"f13", std::nullopt},
      {"f0", std::nullopt},
      {"nosuchkey", std::nullopt},
      {"", std::nullopt},
      {"shift+", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(keyFromName(c.name), c.expected) << c.name;
}

TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsTheRest) {
  ConsoleHarness h;
  // Twenty presses that reach the console in one wait.
  for (const char c : std::string("abcdefghijklmnopqrst"))
    h.frontend.pressAt(0.010, *keyForChar(c));
  // All twenty presses must arrive before the first read, since a read in between would free a
  // place in the buffer.
  h.runUntil(0.020);
  std::string read;
  // An empty string marks the end of the buffer. The five keys from p to t found no room, and the
  // older keys were kept.
  for (std::string k = h.con.readKey(); !k.empty(); k = h.con.readKey()) read += k;
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST(KeyboardBuffer, EmptyReadWaitsOneStepAndClearDiscards) {
  ConsoleHarness h;
  const double before = h.con.now();
  EXPECT_EQ(h.con.readKey(), "");
  // Simulated time moves on even when no key is there, so a loop that polls readKey gets to later
  // events.
  EXPECT_GT(h.con.now(), before);
  h.frontend.typeAt(0.010, "xy");
  // The keys have to be in the buffer before it is cleared; presses still scheduled for later
  // would survive the clearing.
  h.runUntil(0.020);
  h.con.clearKeyboardBuffer();
  EXPECT_EQ(h.con.readKey(), "");
  h.frontend.keyAt(0.030, "f1");
  EXPECT_EQ(h.con.waitKey(), twoChars(scan::kF1));
}

TEST(KeyboardFlags, LockKeysToggleAndClearedFlagsGiveLowerCase) {
  HeadlessOptions options;
  options.lockFlags = kbflag::kCapsLock | kbflag::kNumLock;
  ConsoleHarness h(options);
  EXPECT_EQ(h.con.keyboardFlags(), kbflag::kCapsLock | kbflag::kNumLock);
  h.frontend.typeAt(0.010, "a");
  h.frontend.keyAt(0.011, "kp8");
  // The starting locks act on the first presses: CapsLock gives the capital and NumLock turns the
  // keypad key into a digit.
  EXPECT_EQ(h.con.waitKey(), "A");
  EXPECT_EQ(h.con.waitKey(), "8");

  h.con.setKeyboardFlags(0);
  h.frontend.typeAt(0.020, "a");
  EXPECT_EQ(h.con.waitKey(), "a");

  h.frontend.keyAt(0.030, "capslock");
  h.frontend.keyAt(0.031, "numlock");
  h.frontend.pressAt(0.032, key(scan::kScrollLock));
  h.frontend.pressAt(0.033, key(scan::kInsert, true));
  h.runUntil(0.040);
  EXPECT_EQ(h.con.keyboardFlags(),
            kbflag::kCapsLock | kbflag::kNumLock | kbflag::kScrollLock | kbflag::kInsert);
  // The lock keys toggle flags without leaving anything to read, so Insert is the first key in the
  // buffer. It does both: it toggles its flag and yields a code. The explicit length keeps the
  // leading zero in the expected string.
  EXPECT_EQ(h.con.waitKey(), std::string("\0R", 2));
  // This second press switches CapsLock off again. If it stayed on, Shift would reverse it and the
  // next key would read "b".
  h.frontend.keyAt(0.050, "capslock");
  h.frontend.keyAt(0.051, "shift+b");
  EXPECT_EQ(h.con.waitKey(), "B");
  EXPECT_EQ(h.con.keyboardFlags(),
            kbflag::kNumLock | kbflag::kScrollLock | kbflag::kInsert | kbflag::kLeftShift);
}

}  // namespace
}  // namespace q2
