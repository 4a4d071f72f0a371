// Where the real program keeps the hall of fame: a timed-out game reaches it, so SCORE.DAT is
// written with the default table wherever the data folder is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_dir.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Plays the copied script inside the folder and returns the exit status, or -1 when the shell did
// not exit normally.
int runIn(const test::RunDir& dir, const std::string& extra) {
  fs::copy_file(fs::path(Q2_TEST_DATA_DIR) / "scenarios" / "timed_out_game.q2s", dir / "game.q2s",
                fs::copy_options::overwrite_existing);
  // The cd makes relative paths, the data folder's included, resolve inside the run's folder. The
  // extra arguments stay unquoted so that the shell splits them into option and value.
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" Q2_BINARY "' --headless --script game.q2s --seed 3 " +
                              extra + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DataFolderEndToEnd, TheHallOfFameGoesWhereTheDataFolderIs) {
  {
    test::RunDir dir;
    ASSERT_EQ(runIn(dir, ""), 0) << test::readBytes(dir / "err.txt");
    EXPECT_EQ(fs::file_size(dir / "SCORE.DAT"), 132u) << "headless: the current directory";
  }
  {
    // A fresh folder, so the table left by the first run cannot be mistaken for this one's.
    test::RunDir dir;
    ASSERT_EQ(runIn(dir, "--data-dir new/scores"), 0) << test::readBytes(dir / "err.txt");
    // Neither new nor scores exists beforehand, so both levels have to be created.
    EXPECT_EQ(fs::file_size(dir.path() / "new" / "scores" / "SCORE.DAT"), 132u)
        << "the folder is created on first use";
    EXPECT_FALSE(fs::exists(dir / "SCORE.DAT"));
  }
}

// A plain file stands where the parent folder should be, so creating scores beneath it fails. The
// option is given as a relative path, yet the message must hold the absolute one.
TEST(DataFolderEndToEnd, AFolderThatCannotBeMadeIsNamedInFullInTheFileError) {
  test::RunDir dir;
  test::writeBytes(dir / "plain-file", "not a folder");
  EXPECT_EQ(runIn(dir, "--data-dir plain-file/scores"), 1);
  const std::string full = (dir.path() / "plain-file" / "scores" / "SCORE.DAT").string();
  EXPECT_NE(test::readBytes(dir / "err.txt").find("Cannot write " + full), std::string::npos)
      << test::readBytes(dir / "err.txt");
}

}  // namespace
}  // namespace q2
