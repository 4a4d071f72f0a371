// Screenshots from the window: the console's screen pixel for pixel (640 x 400 in text mode,
// 320 x 200 in graphics), as the headless runner's shots are, whatever the window's size.
#pragma once

#include <string>

namespace q2 {

class Console;

// Writes the shot as a PNG into `folder`, creating it when needed, as quorv2-DATE-TIME.png (a
// number added when that name is taken). Returns the file's path, or "" with `error` set.
std::string saveScreenshot(const Console& console, const std::string& folder, std::string& error);

}  // namespace q2
