// Shared helpers of the results tests: a headless game and readers of its screen and files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"
#include "results/score_file.h"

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

// The names in a folder, sorted, separated by blanks: what a save left there.
inline std::string filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Ends the test program with a failure if the scope has not been left within `seconds`: a read
// that blocks fails its test instead of hanging the suite.
class TimeLimit {
 public:
  explicit TimeLimit(unsigned seconds) {
    std::signal(SIGALRM, [](int) {
      const char message[] = "time limit reached: the test blocked\n";
      [[maybe_unused]] const ssize_t ignored = ::write(2, message, sizeof message - 1);
      ::_exit(1);
    });
    ::alarm(seconds);
  }
  ~TimeLimit() { ::alarm(0); }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
};

// A headless frontend whose saves wait `lockWait` seconds for another game's lock and run
// `atMoment` where another game could come between, to force an interleaving or a failure there.
// It holds them for its own console only: nothing is left behind for the next test.
struct InterleavingFrontend : HeadlessFrontend {
  using HeadlessFrontend::HeadlessFrontend;
  double lockWaitSeconds() override { return lockWait; }
  void reachFileMoment(FileMoment moment) override {
    if (atMoment) atMoment(moment);
  }

  double lockWait = kScoreLockSeconds;
  std::function<void(FileMoment)> atMoment;
};

}  // namespace q2::testing_support
