/*
 * Holds two glyph tables, for 16-row and 8-row characters, and returns pointers into them by
 * character code.
 */
#include "console/font.h"

namespace q2::font {

namespace {

const uint8_t kText[256][kTextHeight] = {
#include "console/fonts/text_8x16.inc"
};

const uint8_t kCell[256][kCellHeight] = {
#include "console/fonts/cell_8x8.inc"
};

}  // namespace

const uint8_t* textGlyph(uint8_t code) {
  return kText[code];
}
const uint8_t* cellGlyph(uint8_t code) {
  return kCell[code];
}

}  // namespace q2::font
