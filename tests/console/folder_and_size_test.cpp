// The file calls around the game: the folder of a path, new folders private to the player (as
// the XDG folders want) whatever the umask, and a file read whole only up to its size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/host_files.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. If
// stat fails the test is marked as failed and the zeroed struct gives 0.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(HostFiles, TheFolderOfAPath) {
  // A path without a slash belongs to the current folder, and a file directly under the root keeps
  // the slash as its folder instead of an empty string.
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"SCORE.DAT", "."},         {"/SCORE.DAT", "/"},  {"/srv/q2/SCORE.DAT", "/srv/q2"},
      {"data/SCORE.DAT", "data"}, {"./SCORE.DAT", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(directoryOf(c.path), c.folder) << c.path;
}

TEST(HostFiles, NewFoldersArePrivate) {
  const fs::path root = fs::temp_directory_path() / ("q2host" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // Under this mask an ordinary mkdir with mode 0777 would give 0755, so 0700 has to come from
  // makeFolder. The mask belongs to the whole process and is put back below.
  const mode_t umaskWas = ::umask(022);
  ASSERT_TRUE(makeFolder((root / "a" / "b").string()));
  EXPECT_EQ(modeOf(root / "a"), 0700u);
  EXPECT_EQ(modeOf(root / "a" / "b"), 0700u);

  ::umask(umaskWas);
  fs::remove_all(root);
}

TEST(HostFiles, AFileLargerThanItsLimitIsRefusedUnread) {
  const fs::path root = fs::temp_directory_path() / ("q2limit" + std::to_string(::getpid()));
  fs::create_directories(root);
  const fs::path file = root / "table";
  // The limit is inclusive: 1000 bytes are read and 1001 are refused, with the caller's text left
  // as it was.
  for (const size_t size : {size_t{1000}, size_t{1001}}) {
    SCOPED_TRACE(size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    std::string text = "untouched";
    std::string problem;
    const ReadOutcome outcome = readRegularFile(file.string(), 1000, "a table", text, problem);
    if (size <= 1000) {
      EXPECT_EQ(outcome, ReadOutcome::Read) << problem;
      EXPECT_EQ(text.size(), size);
    } else {
      EXPECT_EQ(outcome, ReadOutcome::TooLarge);
      EXPECT_EQ(text, "untouched");
      EXPECT_EQ(problem, "it is 1001 bytes, larger than a table can be (1000 bytes at most)");
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace q2
