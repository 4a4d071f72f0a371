/*
 * Turns key names and characters into key presses, and presses into the bytes a BIOS would queue,
 * keeping no state between calls. One table of US characters serves both directions: keyCharacters
 * indexes it by scan code, keyForChar searches it for the code. A scripted name goes through
 * keyFromName, which hands a single character to keyForChar. keyCharacters takes Shift, Ctrl and
 * Alt from its flags argument, not from the RawKey's own fields, so flagsAfter has to fold those
 * fields into the flags first if they are to count.
 */
#include "console/keys.h"

#include <array>
#include <cctype>

namespace q2 {

namespace {

// US layout, main block: the character without and with Shift, by scan code (0: none).
struct KeyChars {
  char plain;
  char shifted;
};

// The index is the scan code, so an entry added or dropped shifts every key after it. Letters need
// their lower case in `plain`: keyCharacters recognises a letter by that.
constexpr std::array<KeyChars, 58> kMainBlock = {{
    {0, 0},       {0x1b, 0x1b}, {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'},  {'5', '%'},
    {'6', '^'},   {'7', '&'},   {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'},  {'=', '+'},
    {'\b', '\b'}, {'\t', '\t'}, {'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'},  {'t', 'T'},
    {'y', 'Y'},   {'u', 'U'},   {'i', 'I'}, {'o', 'O'}, {'p', 'P'}, {'[', '{'},  {']', '}'},
    {'\r', '\r'}, {0, 0},       {'a', 'A'}, {'s', 'S'}, {'d', 'D'}, {'f', 'F'},  {'g', 'G'},
    {'h', 'H'},   {'j', 'J'},   {'k', 'K'}, {'l', 'L'}, {';', ':'}, {'\'', '"'}, {'`', '~'},
    {0, 0},       {'\\', '|'},  {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'},  {'b', 'B'},
    {'n', 'N'},   {'m', 'M'},   {',', '<'}, {'.', '>'}, {'/', '?'}, {0, 0},      {'*', '*'},
    {0, 0},       {' ', ' '},
}};

// Keypad 7 8 9 - 4 5 6 + 1 2 3 0 . (scan codes 71..83) with Num Lock on.
constexpr std::array<char, 13> kKeypadDigits = {'7', '8', '9', '-', '4', '5', '6',
                                                '+', '1', '2', '3', '0', '.'};

bool isModifierOrLock(uint8_t code) {
  return code == scan::kCtrl || code == scan::kLeftShift || code == scan::kRightShift ||
         code == scan::kAlt || code == scan::kCapsLock || code == scan::kNumLock ||
         code == scan::kScrollLock;
}

// Two bytes, the first a zero, so callers must go by the string's size; read as a C string it
// looks empty.
std::string scanOnly(uint8_t code) {
  return std::string{'\0', static_cast<char>(code)};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string keyCharacters(const RawKey& key, uint8_t flags) {
  const uint8_t code = key.scanCode;
  const bool shift = (flags & (kbflag::kLeftShift | kbflag::kRightShift)) != 0;
  const bool ctrl = (flags & kbflag::kCtrl) != 0;
  const bool alt = (flags & kbflag::kAlt) != 0;
  const bool caps = (flags & kbflag::kCapsLock) != 0;
  const bool num = (flags & kbflag::kNumLock) != 0;

  // A press that already carries its character bypasses the layout and the flags.
  if (key.typed) {
    return key.character != 0 ? std::string(1, static_cast<char>(key.character)) : std::string();
  }
  if (code == 0 || isModifierOrLock(code)) return {};
  if (key.extended) {
    if (code == scan::kEnter) return ctrl ? "\n" : "\r";
    if (code == scan::kSlash) return "/";
    if (code >= scan::kHome && code <= scan::kDelete) return scanOnly(code);
    return {};
  }
  if (code >= scan::kHome && code <= scan::kDelete) {
    const char digit = kKeypadDigits[code - scan::kHome];
    if (digit == '-' || digit == '+') return std::string(1, digit);
    // Shift inverts Num Lock here. Scan code 72 gives "8" with Num Lock on, or with Shift alone;
    // with both or neither, or with Ctrl or Alt, it gives a zero byte and 72.
    if ((num != shift) && !alt && !ctrl) return std::string(1, digit);
    return scanOnly(code);
  }
  if (code >= kMainBlock.size()) return scanOnly(code);
  const KeyChars chars = kMainBlock[code];
  if (chars.plain == 0) return scanOnly(code);
  // Tested before Ctrl, so Alt wins when both are held: Ctrl+Alt+A gives a zero byte and 30.
  if (alt) return scanOnly(code);
  const bool letter = chars.plain >= 'a' && chars.plain <= 'z';
  if (ctrl) {
    // Letters map to 1..26: Ctrl+C is 'c' - 'a' + 1 = 3.
    if (letter) return std::string(1, static_cast<char>(chars.plain - 'a' + 1));
    switch (chars.plain) {
      case '\r':
        return "\n";
      case '\b':
        return "\x7f";
      case 0x1b:
      case '[':  // Ctrl+[ is Escape too
        return "\x1b";
      case '\\':
        return "\x1c";
      case ']':
        return "\x1d";
      case '-':
        return "\x1f";
      case ' ':
        return " ";
      default:
        return {};
    }
  }
  // Caps Lock affects letters alone, and Shift undoes it: with both on, A types "a" but 1 still
  // types "!".
  const bool upper = letter ? (shift != caps) : shift;
  return std::string(1, upper ? chars.shifted : chars.plain);
}

// The Shift it sets assumes Caps Lock is off. '\n' yields plain Enter, which keyCharacters turns
// into "\r", not back into "\n".
std::optional<RawKey> keyForChar(char c) {
  switch (c) {
    case '\r':
    case '\n':
      return RawKey{scan::kEnter};
    case '\b':
      return RawKey{scan::kBackspace};
    case '\t':
      return RawKey{scan::kTab};
    case 0x1b:
      return RawKey{scan::kEscape};
    default:
      break;
  }
  for (size_t i = 1; i < kMainBlock.size(); ++i) {
    const auto code = static_cast<uint8_t>(i);
    if (code == scan::kKeypadStar) continue;
    const KeyChars chars = kMainBlock[code];
    // Without this, a zero `c` would match the empty entry of a modifier key.
    if (chars.plain == 0) continue;
    if (chars.plain == c) return RawKey{code};
    if (chars.shifted == c) {
      RawKey key{code};
      key.shift = true;
      return key;
    }
  }
  return std::nullopt;
}

std::optional<RawKey> keyFromName(std::string_view name) {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  // Prefixes come off in any order and letter case. Each needs something after it, so "ctrl++" is
  // Ctrl with the plus character, while a bare "ctrl+" stays whole and ends up unknown.
  for (;;) {
    const std::string head = lower(name.substr(0, 6));
    if (name.size() > 6 && head == "shift+") {
      shift = true;
      name.remove_prefix(6);
    } else if (name.size() > 5 && head.substr(0, 5) == "ctrl+") {
      ctrl = true;
      name.remove_prefix(5);
    } else if (name.size() > 4 && head.substr(0, 4) == "alt+") {
      alt = true;
      name.remove_prefix(4);
    } else {
      break;
    }
  }
  std::optional<RawKey> key;
  if (name.size() == 1) {
    key = keyForChar(name[0]);
  } else {
    struct Named {
      std::string_view name;
      uint8_t code;
      bool extended;
    };
    static constexpr Named kNamed[] = {
        {"space", scan::kSpace, false},
        {"enter", scan::kEnter, false},
        {"backspace", scan::kBackspace, false},
        {"escape", scan::kEscape, false},
        {"esc", scan::kEscape, false},
        {"tab", scan::kTab, false},
        {"up", scan::kUp, true},
        {"down", scan::kDown, true},
        {"left", scan::kLeft, true},
        {"right", scan::kRight, true},
        {"kp8", scan::kUp, false},
        {"kp2", scan::kDown, false},
        {"kp4", scan::kLeft, false},
        {"kp6", scan::kRight, false},
        {"capslock", scan::kCapsLock, false},
        {"numlock", scan::kNumLock, false},
        {"f11", scan::kF11, false},
        {"f12", scan::kF12, false},
    };
    const std::string wanted = lower(name);
    for (const Named& n : kNamed) {
      if (wanted == n.name) {
        key = RawKey{n.code, n.extended};
        break;
      }
    }
    // F1 to F10 have consecutive codes: "f10" gives 59 + 10 - 1 = 68. F11 and F12 do not follow
    // on, so the table above holds them. With at most two characters, checking the first and last
    // covers them all, and std::stoi cannot throw.
    if (!key && wanted.size() >= 2 && wanted[0] == 'f') {
      const std::string digits = wanted.substr(1);
      if (digits.size() <= 2 && std::isdigit(static_cast<unsigned char>(digits[0])) &&
          std::isdigit(static_cast<unsigned char>(digits.back()))) {
        const int f = std::stoi(digits);
        if (f >= 1 && f <= 10) key = RawKey{static_cast<uint8_t>(scan::kF1 + f - 1)};
      }
    }
  }
  if (!key) return std::nullopt;
  // Keeps the Shift that keyForChar found: "ctrl+A" holds both Ctrl and Shift.
  key->shift = key->shift || shift;
  key->ctrl = ctrl;
  key->alt = alt;
  return key;
}

uint8_t flagsAfter(uint8_t flags, const RawKey& key) {
  // Held modifiers are rebuilt from this press alone, while the lock and Insert bits carry over.
  flags &= ~(kbflag::kLeftShift | kbflag::kRightShift | kbflag::kCtrl | kbflag::kAlt);
  if (key.shift || (key.scanCode == scan::kLeftShift && !key.extended)) {
    flags |= kbflag::kLeftShift;
  }
  if (key.scanCode == scan::kRightShift && !key.extended) flags |= kbflag::kRightShift;
  if (key.ctrl || key.scanCode == scan::kCtrl) flags |= kbflag::kCtrl;
  if (key.alt || key.scanCode == scan::kAlt) flags |= kbflag::kAlt;
  if (!key.extended) {
    if (key.scanCode == scan::kCapsLock) flags ^= kbflag::kCapsLock;
    if (key.scanCode == scan::kNumLock) flags ^= kbflag::kNumLock;
    if (key.scanCode == scan::kScrollLock) flags ^= kbflag::kScrollLock;
  } else if (key.scanCode == scan::kInsert) {
    // Only the cursor block's Insert toggles this; keypad 0 shares its scan code but is not
    // extended.
    flags ^= kbflag::kInsert;
  }
  return flags;
}

}  // namespace q2
