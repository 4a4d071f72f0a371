// The window's keyboard as the PC sees it: each key-down becomes one PC key press, game keys by
// the rule of the key map, carrying the character that the player's keyboard layout typed with
// it (SDL's text input) where code page 437 has that character.
#pragma once

#include <SDL.h>

#include <bitset>
#include <optional>
#include <string_view>
#include <vector>

#include "console/frontend.h"

namespace q2 {

// The code page 437 character for a Unicode one; nothing for control characters and for
// characters the PC cannot show.
std::optional<uint8_t> cp437FromUnicode(char32_t c);

// Code points of UTF-8 text; a malformed sequence gives U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);

class TextInput {
 public:
  // Takes key-down, key-up and text-input events (true), appending the PC key presses they
  // complete to `keys`; other events are left alone (false).
  bool handle(const SDL_Event& event, std::vector<RawKey>& keys);
  // The end of a batch of events: a key still waiting for its text typed none.
  void flush(std::vector<RawKey>& keys);
  // Forgets a key waiting for its text, and ignores every key held at this moment until it is let
  // go: those were pressed while another window had the keyboard.
  void ignoreHeldKeys();

 private:
  void keyDown(const SDL_KeyboardEvent& key, std::vector<RawKey>& keys);
  void text(std::string_view utf8, std::vector<RawKey>& keys);

  std::optional<RawKey> pending_;  // a typing key, waiting for the text that follows it
  bool swallowText_ = false;       // the text after a key that types by its own rule
  std::bitset<SDL_NUM_SCANCODES> ignored_;
};

}  // namespace q2
