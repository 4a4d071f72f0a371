// A scratch directory to run the real program in, headless, from a script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace q2::test {

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

class RunDir {
 public:
  RunDir();
  ~RunDir();  // keeps the files of a failed test to look at
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

  // Runs the program here on `script` with a fixed seed, its output in out.txt and err.txt;
  // returns the exit status (-1 when it did not exit).
  int run(const std::string& script, uint32_t seed) const;

 private:
  std::filesystem::path path_;
};

// A copy of the game in a folder of its own that every user may enter, made once per test
// program: a test that runs the game as another user cannot count on their reaching the build,
// which may lie in a home folder only its owner enters.
const std::filesystem::path& gameOthersMayRun();

}  // namespace q2::test
