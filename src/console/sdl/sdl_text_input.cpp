#include "console/sdl/sdl_text_input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/cp437.h"
#include "console/sdl/sdl_keymap.h"

namespace q2 {

namespace {

// The keys of the main block that type a character: their character comes from the layout. The
// keypad, Enter, Backspace, Tab, Escape and the function keys keep the PC's own rule.
bool typesText(const RawKey& key) {
  if (key.extended) return false;
  const uint8_t c = key.scanCode;
  return (c >= 2 && c <= 13) || (c >= 16 && c <= 27) || (c >= 30 && c <= 41) ||
         (c >= 43 && c <= 53) || c == 57 || c == 86;
}

}  // namespace

std::optional<uint8_t> cp437FromUnicode(char32_t c) {
  using Entry = std::pair<char32_t, uint8_t>;
  static const auto kTable = [] {
    std::array<Entry, 95 + 128> table{};
    size_t n = 0;
    for (int code = 32; code < 256; ++code) {
      if (code == 127) continue;  // the house sign stands for DEL, not a typed character
      table[n++] = {cp437ToUnicode(static_cast<uint8_t>(code)), static_cast<uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
  }();
  const auto it = std::lower_bound(kTable.begin(), kTable.end(), Entry{c, 0});
  if (it == kTable.end() || it->first != c) return std::nullopt;
  return it->second;
}

std::vector<char32_t> decodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = lead < 0xF0 ? 2 : -1;
      c = lead & 0x0F;
    } else if (lead >= 0xC2) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      extra = -1;
    }
    ++i;
    bool ok = extra >= 0;
    for (int k = 0; ok && k < extra; ++k) {
      const auto next = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
      ok = (next & 0xC0) == 0x80;
      if (ok) {
        c = (c << 6) | (next & 0x3F);
        ++i;
      }
    }
    out.push_back(ok ? c : U'\uFFFD');
  }
  return out;
}

bool TextInput::handle(const SDL_Event& event, std::vector<RawKey>& keys) {
  switch (event.type) {
    case SDL_KEYDOWN:
      keyDown(event.key, keys);
      return true;
    case SDL_KEYUP:
      // A key's text comes before its release, if at all.
      flush(keys);
      ignored_.reset(event.key.keysym.scancode);
      return true;
    case SDL_TEXTINPUT:
      text(event.text.text, keys);
      return true;
    default:
      return false;
  }
}

void TextInput::keyDown(const SDL_KeyboardEvent& event, std::vector<RawKey>& keys) {
  flush(keys);
  const SDL_Keysym& k = event.keysym;
  if (k.scancode < SDL_NUM_SCANCODES && ignored_[k.scancode]) {
    swallowText_ = true;
    return;
  }
  const auto key = pcKeyFor(k.scancode, k.sym, k.mod);
  if (!key) return;
  // Ctrl and the left Alt make PC combinations of their own; the right Alt is the layouts' AltGr.
  if (typesText(*key) && (k.mod & (KMOD_CTRL | KMOD_LALT)) == 0) {
    pending_ = key;
    return;
  }
  keys.push_back(*key);
  swallowText_ = true;
}

void TextInput::text(std::string_view utf8, std::vector<RawKey>& keys) {
  if (swallowText_) {
    swallowText_ = false;
    return;
  }
  for (const char32_t c : decodeUtf8(utf8)) {
    const auto code = cp437FromUnicode(c);
    if (pending_) {
      RawKey key = *pending_;
      pending_.reset();
      // A character the PC lacks leaves the key its own, so that a non-Latin layout still
      // answers with the Latin letter on that key.
      if (code) {
        key.typed = true;
        key.character = *code;
      }
      keys.push_back(key);
    } else if (code) {
      // Text without a key of its own (from an input method): one press with no scan code, as
      // the PC's Alt+keypad entry gives.
      RawKey key;
      key.typed = true;
      key.character = *code;
      keys.push_back(key);
    }
  }
}

void TextInput::flush(std::vector<RawKey>& keys) {
  swallowText_ = false;
  if (!pending_) return;
  RawKey key = *pending_;
  pending_.reset();
  key.typed = true;  // and typed nothing: a dead key, waiting for the next one
  keys.push_back(key);
}

void TextInput::ignoreHeldKeys() {
  pending_.reset();
  swallowText_ = false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  ignored_.reset();
  for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) {
    if (state[i]) ignored_.set(static_cast<size_t>(i));
  }
}

}  // namespace q2
