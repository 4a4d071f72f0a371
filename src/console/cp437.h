// The PC character set (code page 437) as Unicode, for text dumps and anything that shows the
// screen's characters outside the emulated PC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q2 {

// Code 0 maps to a blank (U+0020), as the screen shows it.
char32_t cp437ToUnicode(uint8_t code);
void appendUtf8(std::string& out, char32_t c);
std::string cp437ToUtf8(std::string_view bytes);
// The code of the one character `utf8` holds, where the PC's set has it among its letters and
// signs (32 to 255, but the house sign 127, which stands for DEL); nothing otherwise.
std::optional<uint8_t> cp437FromUtf8(std::string_view utf8);

}  // namespace q2
