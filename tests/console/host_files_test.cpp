// The file calls around the game: the folder of a path, and new folders private to the player
// (as the XDG folders want), whatever the umask.
#include "console/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace q2 {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(HostFiles, TheFolderOfAPath) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"SCORE.DAT", "."},       {"/SCORE.DAT", "/"},         {"/srv/q2/SCORE.DAT", "/srv/q2"},
      {"data/SCORE.DAT", "data"}, {"./SCORE.DAT", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(directoryOf(c.path), c.folder) << c.path;
}

TEST(HostFiles, NewFoldersArePrivate) {
  const fs::path root = fs::temp_directory_path() / ("q2host" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const mode_t umaskWas = ::umask(022);
  ASSERT_TRUE(makeFolder((root / "a" / "b").string()));
  EXPECT_EQ(modeOf(root / "a"), 0700u);
  EXPECT_EQ(modeOf(root / "a" / "b"), 0700u);

  ::umask(umaskWas);
  fs::remove_all(root);
}

}  // namespace
}  // namespace q2
