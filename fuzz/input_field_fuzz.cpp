// The line editor's field rule: an accepted answer never starts with a blank or a tab, and an
// answer that was not quoted holds no comma and no trailing blank.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string answer;
  if (!q2::parseInputField(line, answer)) return 0;
  if (answer.size() > line.size()) std::abort();
  if (line.find(answer) == std::string::npos) std::abort();
  const size_t first = line.find_first_not_of(" \t");
  const bool quoted = first != std::string::npos && line[first] == '"';
  if (!quoted) {
    if (answer.find(',') != std::string::npos) std::abort();
    if (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) std::abort();
    if (!answer.empty() && answer.back() == ' ') std::abort();
  } else if (answer.find('"') != std::string::npos) {
    std::abort();
  }
  return 0;
}
