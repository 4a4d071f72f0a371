/*
 * Gives a test a scratch directory, runs the game there through the shell and moves files as raw
 * bytes. The directory lasts as long as its RunDir, while the copy for other users is made on
 * first use and lasts until the program exits.
 */
#include "support/run_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace q2::test {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

RunDir::RunDir() {
  std::string pattern = (fs::temp_directory_path() / "q2e2e.XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

RunDir::~RunDir() {
  // HasFailure asks about the test running now, so the object must be destroyed inside its test.
  if (::testing::Test::HasFailure()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

int RunDir::run(const std::string& script, uint32_t seed) const {
  writeBytes(path_ / "script.txt", script);
  // The shell changes directory first, so Q2_BINARY must be an absolute path, given as a string
  // literal.
  const std::string command = "cd '" + path_.string() +
                              "' && '" Q2_BINARY "' --headless --script script.txt --seed " +
                              std::to_string(seed) + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path& gameOthersMayRun() {
  struct Copy {
    fs::path folder;
    fs::path game;
    Copy() {
      std::string pattern = (fs::temp_directory_path() / "q2game.XXXXXX").string();
      folder = ::mkdtemp(pattern.data());
      game = folder / "quorv2";
      fs::copy_file(Q2_BINARY, game);
      // mkdtemp creates the folder with mode 0700, which would keep other users out.
      fs::permissions(folder, fs::perms(0755));
      fs::permissions(game, fs::perms(0755));
    }
    ~Copy() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  };
  static const Copy copy;
  return copy.game;
}

}  // namespace q2::test
