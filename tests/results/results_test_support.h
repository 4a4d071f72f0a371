// Shared helpers of the results tests: a headless game and readers of its screen and files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"

namespace q2::testing_support {

// The characters of the text grid from (row, col), `length` of them.
inline std::string textAt(const Console& con, int row, int col, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text.push_back(static_cast<char>(con.screen().charAt(row, col + static_cast<int>(i))));
  }
  return text;
}

inline std::string rowText(const Console& con, int row) {
  std::string text = textAt(con, row, 1, static_cast<size_t>(con.screen().columns()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory for one test, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q2results.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace q2::testing_support
