/*
 * Checks how a browser's key press, given as a position code, a label and modifier flags, becomes
 * a press on the game's PC, or nothing. A table sets single presses against the RawKey each must
 * give. A second test makes a round trip instead: it feeds in the printable ASCII characters and
 * has keyCharacters turn each resulting key back into text.
 */
#include "console/web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/keys.h"

namespace q2 {
namespace {

// The table names these in designated initializers, which C++ accepts only in declaration order,
// so reordering the fields can break its rows.
struct Mods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool altGraph = false;
};

std::optional<RawKey> browserKey(std::string_view code, std::string_view key, Mods m = {}) {
  return pcKeyForBrowser(BrowserKey{code, key, m.shift, m.ctrl, m.alt, m.meta, m.altGraph});
}

RawKey pc(uint8_t scanCode, bool extended = false, bool shift = false) {
  RawKey k;
  k.scanCode = scanCode;
  k.extended = extended;
  k.shift = shift;
  return k;
}

// A press that types `c`, as the host's Num Lock makes the keypad type digits.
RawKey typedAs(RawKey k, char c) {
  k.typed = true;
  // The cast gives codes above 127 their unsigned value even where char is signed: '\x82' becomes
  // 130.
  k.character = static_cast<uint8_t>(c);
  return k;
}

// What the game's PC types for the press, with the lock keys off.
std::string typed(const RawKey& key) {
  return keyCharacters(key, key.shift ? kbflag::kLeftShift : 0);
}

TEST(WebKeys, PositionsLabelsAndCharacters) {
  struct Case {
    const char* what;
    const char* code;
    const char* key;
    Mods mods;
    std::optional<RawKey> expected;
  };
  // An empty result covers both presses left to the browser (Ctrl+R, F5) and those with nothing to
  // type (a dead key). Shift in the result follows the PC's layout, not the hand: '/' from Shift+7
  // comes out unshifted, while '@' from AltGr+Q comes out as scan code 3 with Shift. That AltGr
  // row also sets ctrl and alt, which without altGraph give nothing in other rows. '\x82' and
  // '\x90' are é and É in code page 437.
  const Case cases[] = {
      {"cursor block by position", "ArrowUp", "ArrowUp", {}, pc(scan::kUp, true)},
      {"shifted arrow", "ArrowLeft", "ArrowLeft", {.shift = true}, pc(scan::kLeft, true, true)},
      {"keypad with the browser's Num Lock on", "Numpad8", "8", {}, typedAs(pc(scan::kUp), '8')},
      {"keypad decimal with it on", "NumpadDecimal", ",", {}, typedAs(pc(scan::kDelete), ',')},
      {"keypad with it off", "Numpad2", "ArrowDown", {}, pc(scan::kDown)},
      {"keypad Enter", "NumpadEnter", "Enter", {}, pc(scan::kEnter, true)},
      {"Enter", "Enter", "Enter", {}, pc(scan::kEnter)},
      {"Backspace", "Backspace", "Backspace", {}, pc(scan::kBackspace)},
      {"Space", "Space", " ", {}, pc(scan::kSpace)},
      {"Tab", "Tab", "Tab", {}, pc(scan::kTab)},
      {"Escape", "Escape", "Escape", {}, pc(scan::kEscape)},
      {"a letter by its label (AZERTY A)", "KeyQ", "a", {}, pc(scan::kA)},
      {"QWERTZ Y", "KeyZ", "y", {}, pc(scan::kY)},
      {"a capital with Shift", "KeyE", "E", {.shift = true}, pc(scan::kE, false, true)},
      {"a letter of another script plays by position", "KeyD", "\xd0\xb2", {}, pc(scan::kD)},
      {"a character as the layout types it (QWERTZ Shift+7)",
       "Digit7",
       "/",
       {.shift = true},
       pc(scan::kSlash)},
      {"AltGr picks a character",
       "KeyQ",
       "@",
       {.ctrl = true, .alt = true, .altGraph = true},
       pc(3, false, true)},
      {"a dead key types nothing", "BracketLeft", "Dead", {}, std::nullopt},
      {"an accented letter types itself (AZERTY \xc3\xa9)",
       "Digit2",
       "\xc3\xa9",
       {},
       typedAs(pc(scan::k1 + 1), '\x82')},
      {"a capital one too, on its letter's key",
       "KeyE",
       "\xc3\x89",
       {.shift = true},
       typedAs(pc(scan::kE, false, true), '\x90')},
      {"a sign the PC lacks types nothing", "Digit2", "\xe2\x82\xac", {}, std::nullopt},
      {"Ctrl+R reloads", "KeyR", "r", {.ctrl = true}, std::nullopt},
      {"Ctrl+W closes", "KeyW", "w", {.ctrl = true}, std::nullopt},
      {"Ctrl+arrow", "ArrowUp", "ArrowUp", {.ctrl = true}, std::nullopt},
      {"Alt+Left goes back", "ArrowLeft", "ArrowLeft", {.alt = true}, std::nullopt},
      {"Meta+Q", "KeyQ", "q", {.meta = true}, std::nullopt},
      {"F5", "F5", "F5", {}, std::nullopt},
      {"F11", "F11", "F11", {}, std::nullopt},
      {"a modifier alone", "ShiftLeft", "Shift", {.shift = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browserKey(c.code, c.key, c.mods), c.expected) << c.what;
  }
}

// Whatever key a layout puts a character on, the game's PC types that character.
TEST(WebKeys, EveryPrintableCharacterTypesItself) {
  for (char c = '!'; c < 127; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Shift is reported for capitals alone ('Z' is 90, below 'a' at 97), so '@' arrives without it
    // and the mapping must add it from the character.
    const auto key = browserKey("IntlRo", std::string(1, c), {.shift = letter && c <= 'Z'});
    // An empty result must end the test here, as the next line dereferences it.
    ASSERT_TRUE(key) << c;
    EXPECT_EQ(typed(*key), std::string(1, c)) << c;
  }
}

}  // namespace
}  // namespace q2
