// Watching a recording in the window under Xvfb: the game runs on a copy of the table it was
// recorded with, never on the player's own, and Escape ends the watching at once.
#ifdef Q2_WINDOW_TESTS

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/run_dir.h"
#include "support/virtual_display.h"

namespace q2::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// About eight seconds: one maze left at once, the hall of fame with a name typed, the credits.
const char* const kShortGame =
    "0.5 key enter\n"
    "1.0 key enter\n"
    "+0.2 type 1\n"
    "+0.1 key enter\n"
    "+0.2 key enter\n"
    "+0.2 key enter\n"
    "+0.2 key enter\n"
    "4 key q\n"
    "+0.5 key y\n"
    "+1 key n\n"
    "+1 type zed\n"
    "+0.2 key enter\n"
    "+1 key enter\n";

const std::string kLowTable =
    "\"A\",-5,\"B\",-5,\"C\",-5,\"D\",-5,\"E\",-5,\"F\",-5,\"G\",-5,\"H\",-5,\"I\",-5,\"J\",-5\r\n";

std::string record(const std::string& script) {
  RunDir dir;
  writeBytes(dir / "SCORE.DAT", kLowTable);
  writeBytes(dir / "game.q2s", script);
  const std::string command = "cd '" + dir.path().string() +
                              "' && '" Q2_BINARY
                              "' --headless --script game.q2s --seed 5 --record game.q2r"
                              " >out.txt 2>err.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << readBytes(dir / "err.txt");
  return readBytes(dir / "game.q2r");
}

// Whether the window shows a picture of the game's within `seconds`: more than its background's
// one colour. The game draws each screen whole between two waits, so this is the title entire.
bool waitUntilDrawn(const std::string& env, const std::string& wid, double seconds) {
  const std::string colours = "env " + env + " import -window " + wid +
                              " -format '%k' info: 2>/dev/null | grep -qvx '[01]'";
  for (const auto until = Clock::now() + std::chrono::duration<double>(seconds);
       Clock::now() < until;) {
    if (std::system(colours.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class WindowWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    env = "-u SDL_RENDER_DRIVER DISPLAY=" + x.display() +
          " SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME='" + player.path().string() +
          "' ASAN_OPTIONS=detect_leaks=0";  // the X libraries' leaks
  }

  // Starts watching `recording` in the window, from the player's folder as the data folder.
  pid_t watch(const std::string& recording) {
    writeBytes(player / "watched.q2r", recording);
    return spawnShell("cd '" + player.path().string() + "' && exec env " + env +
                      " '" Q2_BINARY
                      "' --replay watched.q2r --data-dir . --scale 1 >out.txt 2>err.txt");
  }

  VirtualDisplay x{"800x600x24"};
  RunDir player;
  std::string env;
};

TEST_F(WindowWatch, TheGameWatchedNeverTouchesThePlayersOwnTable) {
  // A table of the player's own that the watched game's entry would enter as well.
  const std::string own =
      "\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,\"Me\",-9,"
      "\"Me\",-9\r\n";
  writeBytes(player / "SCORE.DAT", own);
  const std::string recording = record(kShortGame);
  const pid_t game = watch(recording);
  ASSERT_EQ(waitFor(game, 40), 0) << readBytes(player / "err.txt");
  EXPECT_EQ(readBytes(player / "SCORE.DAT"), own);
  EXPECT_EQ(readBytes(player / "err.txt"), "");
  // The same recording headless saves its name: the window's game did too, on its own copy.
  RunDir headless;
  writeBytes(headless / "watched.q2r", recording);
  const std::string command = "cd '" + headless.path().string() +
                              "' && '" Q2_BINARY
                              "' --headless --replay watched.q2r >out.txt 2>err.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << readBytes(headless / "err.txt");
  EXPECT_EQ(readBytes(headless / "SCORE.DAT").rfind("\"zed\",0,\"A\",-5,", 0), 0u);
}

TEST_F(WindowWatch, EscapeEndsTheWatchingAtOnce) {
  // Twenty seconds at the title.
  const pid_t game = watch(record("20 quit\n"));
  const std::string widFile = (player / "wid.txt").string();
  ASSERT_EQ(std::system(("env " + env + " timeout 20 xdotool search --sync --name '^Quorv-2$' >'" +
                         widFile + "'")
                            .c_str()),
            0)
      << "no window within 20 seconds";
  const std::string wid = readBytes(widFile).substr(0, readBytes(widFile).find('\n'));
  ASSERT_TRUE(waitUntilDrawn(env, wid, 20)) << "the window showed no title within 20 seconds";
  const auto pressed = Clock::now();
  ASSERT_EQ(std::system(("env " + env + " xdotool key --window " + wid + " Escape").c_str()), 0);
  EXPECT_EQ(waitFor(game, 30), 0) << readBytes(player / "err.txt");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - pressed).count(), 10)
      << "the watching went on to the recording's end";
  EXPECT_FALSE(fs::exists(player / "SCORE.DAT")) << "watching the title made a table";
}

}  // namespace
}  // namespace q2::test

#endif
