/*
 * Compares an output file with its stored copy, and either replaces that copy or keeps the
 * differing output beside it.
 */
#include "support/golden.h"

#include <cstdlib>
#include <filesystem>

#include "support/auto_player.h"

namespace q2::test {

::testing::AssertionResult matchesGolden(const std::string& actualPath,
                                         const std::string& goldenPath) {
  namespace fs = std::filesystem;
  const std::string actual = readFile(actualPath);
  // A missing file also reads as empty, so neither case can match or be stored as golden.
  if (actual.empty()) return ::testing::AssertionFailure() << "no output at " << actualPath;
  const fs::path golden(goldenPath);
  const fs::path kept =
      golden.parent_path() / (golden.stem().string() + "-actual" + golden.extension().string());
  const char* update = std::getenv("Q2_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::copy_file(actualPath, golden, fs::copy_options::overwrite_existing);
    fs::remove(kept);
    return ::testing::AssertionSuccess();
  }
  if (fs::exists(golden) && readFile(goldenPath) == actual) {
    // Removes the output kept by an earlier failure, which would otherwise look current.
    fs::remove(kept);
    return ::testing::AssertionSuccess();
  }
  // Overwrites, so the kept file is from the latest failure.
  fs::copy_file(actualPath, kept, fs::copy_options::overwrite_existing);
  return ::testing::AssertionFailure()
         << goldenPath << (fs::exists(golden) ? " differs" : " is missing") << "; the output is in "
         << kept.string() << " (Q2_UPDATE_GOLDEN=1 to store it)";
}

}  // namespace q2::test
