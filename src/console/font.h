// Bitmap glyphs for every code page 437 code, one byte a row with the leftmost pixel in the top
// bit. Generated from Debian console fonts by tools/extract_font.py (see third_party/fonts).
#pragma once

#include <cstdint>

namespace q2::font {

constexpr int kTextHeight = 16;  // mode 0: 8 x 16 cells
constexpr int kCellHeight = 8;   // graphics modes: 8 x 8 cells

const uint8_t* textGlyph(uint8_t code);  // kTextHeight rows
const uint8_t* cellGlyph(uint8_t code);  // kCellHeight rows

}  // namespace q2::font
