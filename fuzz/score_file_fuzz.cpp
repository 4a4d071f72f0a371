// SCORE.DAT as the hall of fame reads it: any bytes either give twenty fields or a FatalError,
// and a table that was read writes back to a file that reads the same.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "results/score_file.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = "/tmp/q2_fuzz_score_" + std::to_string(getpid()) + ".dat";
  return path;
}

bool readTable(std::array<q2::HallOfFameEntry, 11>& table) {
  std::vector<q2::FieldTarget> targets;
  for (int k = 1; k <= 10; ++k) {
    targets.emplace_back(&table[k].name);
    targets.emplace_back(&table[k].score);
  }
  try {
    q2::SequentialFile file(scratchFile(), q2::SequentialFile::Mode::Input);
    file.readFields(targets);
    file.closeFile();
    return true;
  } catch (const q2::FatalError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(scratchFile().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  std::array<q2::HallOfFameEntry, 11> table{};
  if (!readTable(table)) return 0;

  std::vector<q2::FieldValue> values;
  for (int k = 1; k <= 10; ++k) {
    values.emplace_back(table[k].name);
    values.emplace_back(table[k].score);
  }
  {
    q2::SequentialFile file(scratchFile(), q2::SequentialFile::Mode::Output);
    file.writeFields(values);
    file.closeFile();
  }
  std::array<q2::HallOfFameEntry, 11> again{};
  if (!readTable(again)) std::abort();
  for (int k = 1; k <= 10; ++k) {
    // A name keeps its text, but for what the file cannot hold (quotes, commas around blanks).
    if (again[k].score != table[k].score) std::abort();
    if (table[k].name.find_first_of("\",\r\n") == std::string::npos &&
        table[k].name.find_first_not_of(" \t") == 0 && again[k].name != table[k].name) {
      std::abort();
    }
  }
  return 0;
}
