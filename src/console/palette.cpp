#include "console/palette.h"

#include <algorithm>
#include <array>

namespace q2 {

namespace {

constexpr std::array<uint32_t, 16> kPc = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// The bright variants, as the adapter shows them with its intensity bit set.
constexpr std::array<std::array<int, 3>, 2> kCgaPalettes = {{{10, 12, 14}, {11, 13, 15}}};

}  // namespace

uint32_t pcColor(int index) {
  return kPc[std::clamp(index, 0, 15)];
}

uint32_t cgaColor(int number, int background, int palette) {
  number = std::clamp(number, 0, 3);
  if (number == 0) return pcColor(background);
  return pcColor(kCgaPalettes[palette & 1][number - 1]);
}

}  // namespace q2
