// Headless scripts: a script either parses, with its lines in time order, or is refused with a
// message naming a line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/headless/headless_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  q2::Script script;
  std::string error;
  if (!q2::Script::parse(text, "fuzz", script, error)) {
    if (error.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  double last = 0;
  for (const q2::ScriptLine& line : script.lines) {
    if (!std::isfinite(line.time) || line.time < last) std::abort();
    last = line.time;
  }
  return 0;
}
