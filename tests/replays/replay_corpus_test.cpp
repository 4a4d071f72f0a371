// The replay corpus: each recording in this folder must still play to the end, headless, and
// leave the screen and the score table stored beside it (NAME.txt, NAME.dat; no NAME.dat: no
// table). A change to how the game behaves fails here; `make replays` records the corpus again.
// The v1_ files are the same games in the first file format, which must keep playing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/replay/replay_file.h"
#include "support/run_dir.h"

namespace q2::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpusNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Q2_TEST_DATA_DIR)) {
    if (entry.path().extension() == ".q2r") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool updating() {
  const char* update = std::getenv("Q2_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

class ReplayCorpus : public ::testing::TestWithParam<std::string> {};

TEST(ReplayCorpusFolder, HoldsTheGamesInBothFormats) {
  std::map<int, int> formats;
  for (const std::string& name : corpusNames()) {
    ReplayStart start;
    ReplayCursor cursor;
    int64_t waits = 0;
    ReplayError error;
    const std::string bytes = readBytes(fs::path(Q2_TEST_DATA_DIR) / (name + ".q2r"));
    ASSERT_TRUE(parseReplay(bytes, start, cursor, waits, error)) << error.message(name);
    ++formats[start.format];
  }
  EXPECT_GE(formats[1], 5);
  EXPECT_GE(formats[kReplayFormat], 5);
}

TEST_P(ReplayCorpus, PlaysToItsScreenAndTable) {
  const fs::path stored = fs::path(Q2_TEST_DATA_DIR) / GetParam();
  RunDir dir;
  fs::copy_file(stored.string() + ".q2r", dir / "game.q2r");
  writeBytes(dir / "end.q2s", "1000000 dump final.txt\n");
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" Q2_BINARY
                              "' --headless --replay game.q2r --script end.q2s >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << readBytes(dir / "err.txt");

  const fs::path screen = stored.string() + ".txt";
  const fs::path table = stored.string() + ".dat";
  const bool hasTable = fs::exists(dir / "SCORE.DAT");
  if (updating()) {
    writeBytes(screen, readBytes(dir / "final.txt"));
    if (hasTable) writeBytes(table, readBytes(dir / "SCORE.DAT"));
    if (!hasTable) fs::remove(table);
    return;
  }
  EXPECT_EQ(readBytes(dir / "final.txt"), readBytes(screen)) << "the final screen differs";
  ASSERT_EQ(hasTable, fs::exists(table));
  if (hasTable) {
    EXPECT_EQ(readBytes(dir / "SCORE.DAT"), readBytes(table)) << "SCORE.DAT differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Games, ReplayCorpus, ::testing::ValuesIn(corpusNames()),
                         [](const auto& test) { return test.param; });

}  // namespace
}  // namespace q2::test
