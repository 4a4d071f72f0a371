// The console's line editor: a line typed and edited at the cursor, then checked as one field.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace q2 {

// Shows `prompt` and edits a line at the cursor with the keys `readKey` gives ("" when it
// waited), until Enter gives a line that parses as one field. A QuitRequest out of `readKey`
// on a line already typed ends it as Enter would.
std::string readInputLine(Screen& screen, const std::function<std::string()>& readKey,
                          std::string_view prompt, bool stayOnRow);

}  // namespace q2
