// The browser's keyboard as PC key presses. Kept apart from the browser glue so that it builds
// and is tested natively.
#pragma once

#include <optional>
#include <string_view>

#include "console/frontend.h"

namespace q2 {

struct BrowserKey {
  std::string_view code;  // KeyboardEvent.code: the key's position
  std::string_view key;   // KeyboardEvent.key: what the layout makes of it
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool altGraph = false;  // getModifierState("AltGraph"): Ctrl and Alt then only pick a character
};

// The PC key press for a browser key event; nothing for keys that stay the browser's (anything
// with Ctrl, Alt or Meta, the function keys) and for keys the game's PC lacks. Arrows, the
// keypad and the editing keys go by position; letters by the label on the key; other characters
// as the layout types them, pressed as a US keyboard would type them, or where no US key types
// them (a letter with an accent) carried by the press as the PC's character. A dead key, and a
// character the PC lacks, give nothing.
std::optional<RawKey> pcKeyForBrowser(const BrowserKey& event);

}  // namespace q2
