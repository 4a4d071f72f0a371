/*
 * Checks how SDL's key presses and text events become PC keys that carry the characters of the
 * player's layout. Made-up events go through one TextInput in order, are flushed, and the
 * resulting keys are turned into keyboard buffer characters for comparison. Order matters, since a
 * text event belongs to the press just before it, if there is one. The code page 437 and UTF-8
 * conversions are checked on their own at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/sdl/sdl_text_input.h"

namespace q2 {
namespace {

SDL_Event keyDown(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event textInput(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event starts zeroed and the copy stops one byte short, so the text stays terminated even
  // when it is cut.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// What the PC's keyboard buffer receives for the events, key by key, with the emulated shift
// state the console derives from each press.
std::vector<std::string> buffered(const std::vector<SDL_Event>& events,
                                  std::vector<RawKey>* pressed = nullptr) {
  TextInput input;
  std::vector<RawKey> keys;
  for (const SDL_Event& e : events) input.handle(e, keys);
  // After the last event, because a press may end the list with no text event behind it, as Ctrl+C
  // does.
  input.flush(keys);
  std::vector<std::string> out;
  for (const RawKey& k : keys) {
    const uint8_t flags = (k.shift ? kbflag::kLeftShift : 0) | (k.alt ? kbflag::kAlt : 0) |
                          (k.ctrl ? kbflag::kCtrl : 0);
    out.push_back(keyCharacters(k, flags));
  }
  if (pressed) *pressed = keys;
  return out;
}

// One expected string for each key, not for each event: a dead key gives an empty one, and a key
// without a character gives a zero and its scan code.
struct TypingCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<std::string> expected;
};

TEST(TextInput, TheBufferGetsWhatTheLayoutTyped) {
  using S = std::string;
  // In the first rows 0xE9 is the layout's e acute; its text C3 A9 comes out as 82, its code in
  // page 437. S with braces keeps a leading zero, at which a literal would end.
  const TypingCase cases[] = {
      {"AZERTY Shift+2 types 2, not @",
       {keyDown(SDL_SCANCODE_2, 0xE9, KMOD_LSHIFT), textInput("2")},
       {"2"}},
      {"AZERTY 2 alone types e acute",
       {keyDown(SDL_SCANCODE_2, 0xE9), textInput("\xC3\xA9")},
       {"\x82"}},
      {"AZERTY A sits where US has Q", {keyDown(SDL_SCANCODE_Q, 'a'), textInput("a")}, {"a"}},
      {"a dead key types nothing, the next key the accented letter",
       {keyDown(SDL_SCANCODE_LEFTBRACKET, SDLK_CARET), keyDown(SDL_SCANCODE_E, 'e'),
        textInput("\xC3\xAA")},
       {"", "\x88"}},
      {"AltGr gives the layout's third character",
       {keyDown(SDL_SCANCODE_0, 0xE0, KMOD_RALT), textInput("@")},
       {"@"}},
      {"Russian: a letter the PC lacks keeps the Latin letter of its key",
       {keyDown(SDL_SCANCODE_Y, 0x43D), textInput("\xD0\xBD")},
       {"y"}},
      {"Greek alpha exists in code page 437",
       {keyDown(SDL_SCANCODE_A, 0x3B1), textInput("\xCE\xB1")},
       {"\xE0"}},
      {"Ctrl+C stays a control character", {keyDown(SDL_SCANCODE_C, 'c', KMOD_LCTRL)}, {"\x03"}},
      {"left Alt+A stays the PC's Alt combination, its text is not typed again",
       {keyDown(SDL_SCANCODE_A, 'a', KMOD_LALT), textInput("a")},
       {S{'\0', char(scan::kA)}}},
      {"the keypad keeps the PC's rule whatever the desktop's Num Lock",
       {keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), textInput("8")},
       {S{'\0', char(scan::kUp)}}},
      {"Enter and Backspace type no text",
       {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN), keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)},
       {"\r", "\b"}},
      {"text from an input method without a key: n tilde kept, the euro sign dropped",
       {textInput("\xC3\xB1\xE2\x82\xAC")},
       {"\xA4"}},
      {"a held key repeats as presses of its own",
       {keyDown(SDL_SCANCODE_2, 0xE9, KMOD_LSHIFT), textInput("2"),
        keyDown(SDL_SCANCODE_2, 0xE9, KMOD_LSHIFT), textInput("2")},
       {"2", "2"}},
  };
  for (const TypingCase& c : cases) {
    EXPECT_EQ(buffered(c.events), c.expected) << c.name;
  }
}

// The game's key traps match scan codes and the shift state: typing must not change them.
TEST(TextInput, GameKeysKeepTheirScanCodes) {
  std::vector<RawKey> keys;
  buffered(
      {keyDown(SDL_SCANCODE_2, 0xE9, KMOD_LSHIFT), textInput("2"), keyDown(SDL_SCANCODE_Q, 'a'),
       textInput("a"), keyDown(SDL_SCANCODE_P, 'p'), textInput("p"), keyDown(SDL_SCANCODE_Y, 0x43D),
       textInput("\xD0\xBD"), keyDown(SDL_SCANCODE_UP, SDLK_UP)},
      &keys);
  // Nine events give five keys, because each of the four texts joins the press before it.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].scanCode, static_cast<uint8_t>(scan::k1 + 1));
  EXPECT_TRUE(keys[0].shift);
  // The letter follows the layout: the key in the Q position typed a, so it counts as A. The
  // Cyrillic key below has no Latin letter to follow and falls back on its position, Y.
  EXPECT_EQ(keys[1].scanCode, scan::kA);
  EXPECT_EQ(keys[2].scanCode, scan::kP);
  EXPECT_EQ(keys[3].scanCode, scan::kY);
  EXPECT_EQ(keys[4].scanCode, scan::kUp);
  EXPECT_TRUE(keys[4].extended);
}

TEST(TextInput, UnicodeToCodePage437) {
  const struct {
    char32_t c;
    int expected;  // -1: none
  } cases[] = {{U'A', 'A'},       {U'~', '~'},    {U'\u00E9', 0x82}, {U'\u00DF', 0xE1},
               {U'\u00A0', 0xFF}, {U'\r', -1},    {U'\u2302', -1},   {U'\u263A', -1},
               {U'\u0439', -1},   {U'\u20AC', -1}};
  for (const auto& c : cases) {
    const auto code = cp437FromUnicode(c.c);
    EXPECT_EQ(code ? int(*code) : -1, c.expected) << "U+" << std::hex << uint32_t(c.c);
  }
  // An int counter, since a uint8_t could never reach 256. Code 127 is left out because its
  // character, U+2302, is refused above.
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(uint8_t(code))), uint8_t(code)) << code;
  }
}

TEST(TextInput, DecodesUtf8) {
  // A lead byte without its continuation becomes U+FFFD and the character after it is kept. The FF
  // literal is split because the a would otherwise be read as part of the hex escape.
  const struct {
    const char* text;
    std::vector<char32_t> expected;
  } cases[] = {
      {"a\xC3\xA9", {U'a', U'\u00E9'}},
      {"\xE2\x82\xAC", {U'\u20AC'}},
      {"\xF0\x9F\x98\x80", {U'\U0001F600'}},
      {"\xC3(", {U'\uFFFD', U'('}},
      {"\xFF"
       "a",
       {U'\uFFFD', U'a'}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace q2
