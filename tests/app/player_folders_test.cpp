/*
 * Checks where the game keeps its scores, settings and pictures, and what it says when the scores'
 * folder cannot be used. The environment is passed in as a lookup function, so the path tests hand
 * over small maps and leave the process's own variables alone. Tests that touch the disk work in a
 * folder under the temporary directory with the process id in its name, and remove it at the end.
 * Choosing a path and creating it are separate steps: dataFolder only names the place, while
 * makeFolder and prepareDataFolder work on the disk.
 */
#include "app/player_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "results/results_test_support.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Answers like getenv: null for a name that is not in the map, but an empty string for one set to
// nothing, which the cases need to tell apart. The map is captured by copy, so the returned
// pointers depend on the lookup's life and not on the caller's map.
EnvLookup envOf(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(DataFolder, TheWindowUsesTheXdgDataFolderTheHeadlessRunnerTheCurrentOne) {
  const std::string cwd = fs::current_path().string();
  // A given dataDir wins over both the environment and the headless default, and is used without a
  // "quorv2" added. Paths come out absolute and tidy: "scores/" becomes the current folder plus
  // "/scores", and "/srv/q2//hall/" loses its doubled and trailing slashes.
  const struct {
    std::map<std::string, std::string> env;
    std::string dataDir;
    bool headless;
    std::string folder;
  } cases[] = {
      {{{"HOME", "/home/ann"}}, "", false, "/home/ann/.local/share/quorv2"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/"}}, "", false, "/data/quorv2"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel/ative"}},
       "",
       false,
       "/home/ann/.local/share/quorv2"},  // a relative XDG folder is to be ignored
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, "", false, "/home/ann/.local/share/quorv2"},
      {{{"HOME", "/home/ann"}}, "", true, cwd},
      {{{"HOME", "/home/ann"}}, ".", false, cwd},
      {{{"HOME", "/home/ann"}}, "scores/", true, cwd + "/scores"},
      {{{"HOME", "/home/ann"}}, "/srv/q2//hall/", false, "/srv/q2/hall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataDir + (c.headless ? " headless" : " window"));
    EXPECT_EQ(dataFolder(c.dataDir, c.headless, envOf(c.env)), c.folder);
  }
}

TEST(DataFolder, ConfigAndPicturesFollowTheXdgFolders) {
  EXPECT_EQ(configFolder(envOf({{"HOME", "/home/ann"}})), "/home/ann/.config/quorv2");
  EXPECT_EQ(configFolder(envOf({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/cfg"}})), "/cfg/quorv2");

  const fs::path home = fs::temp_directory_path() / ("q2home" + std::to_string(::getpid()));
  // Only the .config folder is made at first, so the next check meets a missing user-dirs.dirs.
  fs::create_directories(home / ".config");
  const std::string h = home.string();
  EXPECT_EQ(picturesFolder("/data", envOf({{"HOME", h}})), "/data") << "no user-dirs.dirs";
  EXPECT_EQ(picturesFolder("/data", envOf({{"HOME", h}, {"XDG_PICTURES_DIR", "/pics"}})),
            "/pics/quorv2");

  // The unnamed stream closes at the end of this statement, so the text is on disk before
  // picturesFolder reads it.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(picturesFolder("/data", envOf({{"HOME", h}})), h + "/Bilder/quorv2");

  // Opening the file again empties it first. "$HOME/" with its slash must still be recognised as
  // the home folder, so the answer falls back to the first argument.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/\"\n";
  EXPECT_EQ(picturesFolder("/data", envOf({{"HOME", h}})), "/data")
      << "a pictures folder that is the home folder means none";
  fs::remove_all(home);
}

TEST(DataFolder, AUserDirsFileThatIsNoFileCountsAsNoneAndIsNotWaitedOn) {
  const fs::path home = fs::temp_directory_path() / ("q2fifo" + std::to_string(::getpid()));
  fs::create_directories(home / ".config");
  const fs::path dirs = home / ".config" / "user-dirs.dirs";
  ASSERT_EQ(::mkfifo(dirs.c_str(), 0600), 0);
  // Opened for reading, a FIFO without a writer would hold the game before its window opens.
  const testing_support::TimeLimit limit(20);
  EXPECT_EQ(picturesFolder("/data", envOf({{"HOME", home.string()}})), "/data");
  fs::remove_all(home);
}

TEST(DataFolder, MakeFolderCreatesParentsAndFailsUnderAFile) {
  const fs::path root = fs::temp_directory_path() / ("q2mk" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left.
  fs::remove_all(root);
  EXPECT_TRUE(makeFolder((root / "a" / "b").string()));
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  EXPECT_TRUE(makeFolder((root / "a" / "b").string())) << "an existing folder is fine";
  std::ofstream(root / "file") << "x";
  // Two different failures: here a plain file stands in the middle of the path, and below the path
  // itself exists but is no folder.
  EXPECT_FALSE(makeFolder((root / "file" / "sub").string()));
  EXPECT_FALSE(makeFolder((root / "file").string()));
  fs::remove_all(root);
}

// Why the table could not be kept, told at start; a folder another user owns is tried as that
// user when the test is root, who may write anywhere.
TEST(DataFolder, AFolderThatCannotTakeTheTableIsToldAtStart) {
  const fs::path root = fs::temp_directory_path() / ("q2prep" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // An empty string means the folder is ready; anything else is the message for the player.
  EXPECT_EQ(prepareDataFolder((root / "new" / "quorv2").string()), "");
  EXPECT_TRUE(fs::is_directory(root / "new" / "quorv2"));

  std::ofstream(root / "file") << "x";
  EXPECT_EQ(prepareDataFolder((root / "file").string()),
            "cannot keep the scores in " + (root / "file").string() +
                ": a file is in the way of the folder");
  EXPECT_EQ(prepareDataFolder((root / "file" / "quorv2").string()),
            "cannot make the folder " + (root / "file" / "quorv2").string() +
                " for the scores (Not a directory)");

  // The folder can be read and entered but not written to. Its parent gets 0755 so that the other
  // user can reach it, and the refusal comes from the locked folder itself.
  const fs::path locked = root / "locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  ::chmod(root.c_str(), 0755);
  // The user is changed in a child because a process that gives up root this way cannot take it
  // back, and the parent still has to clean up.
  const pid_t child = ::fork();
  if (child == 0) {
    // The child reports by exit code, as failed assertions in it would not reach the parent: 3 for
    // no change of user, 1 for a wrong message, 0 for the right one. _exit leaves without running
    // the exit handlers and buffers copied from the parent.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    const std::string told = prepareDataFolder(locked.string());
    ::_exit(told == "cannot keep the scores in " + locked.string() + " (Permission denied)" ? 0
                                                                                            : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ::chmod(locked.c_str(), 0700);
  fs::remove_all(root);
}

}  // namespace
}  // namespace q2
