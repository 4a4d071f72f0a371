// The PC keyboard behind the window's keys: which PC key each SDL key event stands for.
#pragma once

#include <cstdint>
#include <optional>

#include "console/frontend.h"

namespace q2 {

// The PC key press for an SDL key event (scan code, keycode, modifier state as SDL reports them):
// letters by the label on the key, everything else by its place; nothing for keys the game's PC
// lacks and for the modifier keys themselves.
std::optional<RawKey> pcKeyFor(int sdlScancode, int sdlKeycode, uint16_t sdlMod);

}  // namespace q2
