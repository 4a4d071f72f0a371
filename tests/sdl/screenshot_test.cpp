// The window's screenshots: always a new file, and a folder that is no folder refused with what
// it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/sdl/sdl_screenshot.h"
#include "results/results_test_support.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

// Saves a console's picture through saveScreenshot, which returns the path of the new file, or an
// empty string with the reason in error. The first test takes two shots into a folder that does
// not exist yet, the second offers paths that cannot become one. Both work in a temporary
// directory with a headless console, so no window is needed.
TEST(Screenshot, ShotsGoToNewFilesInAFolderMadeForThem) {
  HeadlessFrontend frontend;
  Console console(frontend);
  TempDir dir;
  // Neither level exists yet, so the first shot has to create both.
  const fs::path folder = dir.path() / "Pictures" / "quorv2";
  std::string error;
  const std::string first = saveScreenshot(console, folder.string(), error);
  ASSERT_NE(first, "") << error;
  const std::string second = saveScreenshot(console, folder.string(), error);
  ASSERT_NE(second, "") << error;
  EXPECT_NE(first, second);  // two in one second get two names
  for (const std::string& shot : {first, second}) {
    EXPECT_EQ(fs::path(shot).parent_path(), folder);
    EXPECT_EQ(readBytes(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

TEST(Screenshot, AFolderThatIsNoFolderIsRefusedWithWhatItIs) {
  HeadlessFrontend frontend;
  Console console(frontend);
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeBytes(dir.path() / "file", "mine");
  const struct {
    fs::path folder;
    std::string error;
  } cases[] = {
      {fifo, "cannot create " + fifo.string() + " (it is a FIFO, not a directory)"},
      {dir.path() / "file",
       "cannot create " + (dir.path() / "file").string() + " (it is a file, not a directory)"},
      {dir.path() / "file" / "sub",
       "cannot create " + (dir.path() / "file" / "sub").string() + " (Not a directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // Fresh for each case, so a message left by the one before cannot pass for this one's.
    std::string error;
    EXPECT_EQ(saveScreenshot(console, c.folder.string(), error), "");
    EXPECT_EQ(error, c.error);
  }
  // A refusal leaves what stood in the way as it was.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(readBytes(dir.path() / "file"), "mine");
}

}  // namespace
}  // namespace q2
