// The PC character set (code page 437) as Unicode, for text dumps and anything that shows the
// screen's characters outside the emulated PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace q2 {

// Code 0 maps to a blank (U+0020), as the screen shows it.
char32_t cp437ToUnicode(uint8_t code);
void appendUtf8(std::string& out, char32_t c);
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace q2
