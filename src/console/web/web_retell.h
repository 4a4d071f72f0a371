// The page's own words on the game's text screens. Kept apart from the browser glue so that it
// builds and is tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q2 {

class Screen;

// A line of the game's text screens that is true of the window but not of the page, such as
// what the window and its sound are made with.
struct Retelling {
  std::string window;  // the text as the game prints it (code page 437)
  std::string page;    // what the page shows in its place, centred on the row, in its colours
};

// Where the text-mode `screen` shows the `window` text of one of `retellings`, makes `out` the
// screen's picture `pixels` (`width` x `height`, as Screen::render makes it) with the `page` text
// drawn over that row, and returns true; else returns false and leaves `out` alone. Only the
// picture changes: the screen the game holds, which a recording and the other side of an online
// game compare, keeps the window's words.
bool retell(const Screen& screen, const std::vector<Retelling>& retellings, const uint32_t* pixels,
            int width, int height, std::vector<uint32_t>& out);

}  // namespace q2
