// A game played in the window under Xvfb, its keys sent by xdotool with a person's uneven timing,
// recorded with --record; the recording then replays headless to the same final screen and the
// same SCORE.DAT. Needs Xvfb, xdotool and ImageMagick's import (all in the Makefile's packages):
// when Xvfb cannot start, the test fails.
#ifdef Q2_WINDOW_TESTS

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "shell/shell.h"
#include "support/auto_player.h"
#include "support/child_process.h"
#include "support/run_dir.h"
#include "support/virtual_display.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace q2::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 4242;
constexpr int kScale = 4;  // 1280 x 960: every emulated pixel's centre shows its own colour

void sleepSeconds(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// The settings typed in the dialog: one player, difficulty 1, one maze, no monsters, visible.
const std::vector<std::string> kAnswers = {"1", "1", "1", "0", "y"};

struct Preview {
  std::vector<std::string> way;  // xdotool key names from the entrance out through the exit
  double roundAfter = 0;         // seconds from the last answer to the start of the round
};

// The same seed and settings played headless up to the round: the maze the window will show.
Preview preview() {
  std::string script = "0.5 key enter\n";
  double t = 1.0;
  for (const std::string& a : kAnswers) {
    script += std::to_string(t) + " type " + a + "\n" + std::to_string(t + 0.2) + " key enter\n";
    t += 0.4;
  }
  const double lastAnswer = t - 0.2;
  const double stop = lastAnswer + 15;
  Script parsed;
  std::string error;
  EXPECT_TRUE(Script::parse(script, parsed, error)) << error;
  HeadlessFrontend fe(std::move(parsed), HeadlessOptions{12 * 3600.0, 0, false});
  fe.stopAt(stop);
  ConsoleOptions options;
  options.fixedSeed = kSeed;
  Console con(fe, options);
  Game game(con);
  game.scoreFile = "/nonexistent/SCORE.DAT";
  EXPECT_THROW(runProgram(game), QuitRequest);
  Preview p;
  EXPECT_LT(game.timeLeft, game.timeLimit) << "the round had not begun";
  p.roundAfter = stop - (game.timeLimit - game.timeLeft) - 1 - lastAnswer;
  static const char* const kNames[5] = {"", "Up", "Down", "Left", "Right"};
  for (const int d : wayOut(game)) p.way.emplace_back(kNames[d]);
  return p;
}

// The window's picture is compared with the headless shot: on SDL's default renderer, and on the
// software one, where the game scales straight into the window.
class WindowReplayOn : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowReplayOn, AGamePlayedInTheWindowReplaysHeadlessToTheSameEnd) {
  const Preview plan = preview();
  ASSERT_FALSE(plan.way.empty());

  VirtualDisplay xvfb("1400x1100x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  const std::string renderer = GetParam();
  const std::string env = "-u SDL_RENDER_DRIVER DISPLAY=" + xvfb.display() +
                          (renderer == "default" ? "" : " SDL_RENDER_DRIVER=" + renderer) +
                          " SDL_AUDIODRIVER=dummy"
                          " ASAN_OPTIONS=detect_leaks=0";  // the X libraries' own leaks
  RunDir window;
  // SCORE.DAT in the folder the window starts in, its settings beside it, not the user's.
  const pid_t game = spawnShell(
      "cd '" + window.path().string() + "' && exec env " + env + " XDG_CONFIG_HOME='" +
      window.path().string() + "' '" Q2_BINARY "' --data-dir . --seed " + std::to_string(kSeed) +
      " --scale " + std::to_string(kScale) + " --record win.q2r >out.txt 2>err.txt");

  const std::string xdo = "env " + env + " xdotool ";
  const std::string widFile = (window / "wid.txt").string();
  ASSERT_EQ(std::system(("env " + env + " timeout 20 xdotool search --sync --name '^Quorv-2$' >'" +
                         widFile + "'")
                            .c_str()),
            0)
      << "no window within 20 seconds";
  const std::string wid = readBytes(widFile).substr(0, readBytes(widFile).find('\n'));
  ASSERT_FALSE(wid.empty());
  // A person's rhythm: no two gaps alike.
  const double gaps[] = {0.13, 0.31, 0.08, 0.22, 0.17, 0.41, 0.11, 0.26, 0.09, 0.19, 0.35};
  size_t gap = 0;
  auto press = [&](const std::string& key) {
    ASSERT_EQ(std::system((xdo + "key --window " + wid + " " + key).c_str()), 0);
    sleepSeconds(gaps[gap++ % std::size(gaps)]);
  };
  sleepSeconds(0.6);
  press("Return");
  sleepSeconds(0.5);
  for (const std::string& a : kAnswers) {
    press(a);
    press("Return");
  }
  sleepSeconds(plan.roundAfter + 1.5);
  for (const std::string& step : plan.way) press(step);
  sleepSeconds(4);  // the finish tune and the results
  press("n");
  sleepSeconds(3);  // the table, and the question for a name
  for (const char* k : {"k", "i", "m", "Return"}) press(k);
  sleepSeconds(1.5);
  const std::string capture = (window / "window.png").string();
  ASSERT_EQ(std::system(("env " + env + " import -window " + wid + " '" + capture + "'").c_str()),
            0);
  kill(game, SIGTERM);  // as closing the window does
  ASSERT_EQ(waitFor(game, 20), 0) << readBytes(window / "err.txt");
  ASSERT_TRUE(fs::exists(window / "SCORE.DAT")) << "no name was entered";
  EXPECT_NE(readBytes(window / "SCORE.DAT").find("\"kim\""), std::string::npos)
      << readBytes(window / "SCORE.DAT");
  EXPECT_EQ(readBytes(window / "last.q2r"), readBytes(window / "win.q2r"));

  RunDir headless;
  fs::copy_file(window / "win.q2r", headless / "win.q2r");
  writeBytes(headless / "end.q2s", "1000000 shot final.png\n");
  const std::string command = "cd '" + headless.path().string() +
                              "' && '" Q2_BINARY
                              "' --headless --replay win.q2r --script end.q2s >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << readBytes(headless / "err.txt");
  EXPECT_EQ(readBytes(headless / "SCORE.DAT"), readBytes(window / "SCORE.DAT"));

  int sw = 0, sh = 0, sc = 0, ww = 0, wh = 0, wc = 0;
  unsigned char* shot = stbi_load((headless / "final.png").c_str(), &sw, &sh, &sc, 3);
  unsigned char* seen = stbi_load(capture.c_str(), &ww, &wh, &wc, 3);
  ASSERT_TRUE(shot && seen);
  ASSERT_EQ(ww, 320 * kScale);
  ASSERT_EQ(wh, 240 * kScale);
  int differing = 0;
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      const int wx = static_cast<int>((x + 0.5) * ww / sw);
      const int wy = static_cast<int>((y + 0.5) * wh / sh);
      for (int c = 0; c < 3; ++c) {
        const int a = shot[(y * sw + x) * 3 + c];
        const int b = seen[(wy * ww + wx) * 3 + c];
        if (std::abs(a - b) > 24) {
          ++differing;
          break;
        }
      }
    }
  }
  stbi_image_free(shot);
  stbi_image_free(seen);
  EXPECT_EQ(differing, 0) << "of " << sw * sh << " pixels, the window showed another screen";
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowReplayOn, ::testing::Values("default", "software"),
                         [](const auto& test) { return std::string(test.param); });

// Watching the corpus's hall-of-fame game (it saves "Ada") in the window: its save goes to a
// private folder of its own in $TMPDIR, gone at the end; the player's own table stays as it was.
TEST(WindowReplay, WatchingAGameSavesInAPrivateFolderAndLeavesThePlayersTable) {
  VirtualDisplay x("1024x768x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  RunDir home;
  RunDir tmp;
  fs::create_directory(home / "data");
  writeBytes(home / "data/SCORE.DAT", "\"Mine\",5\r\n");
  fs::copy_file(fs::path(Q2_TEST_DATA_DIR) / "one_player_hall_of_fame.q2r", home / "game.q2r");
  const pid_t game =
      spawnShell("cd '" + home.path().string() +
                 "' && exec env -u XDG_RUNTIME_DIR -u SDL_RENDER_DRIVER DISPLAY=" + x.display() +
                 " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 TMPDIR='" +
                 tmp.path().string() + "' XDG_CONFIG_HOME='" + home.path().string() +
                 "' '" Q2_BINARY "' --data-dir data --replay game.q2r >out.txt 2>err.txt");
  // The scratch folder as the replayed game saves into it.
  fs::path scratch;
  bool saved = false;
  mode_t mode = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  int status = -1;
  while (std::chrono::steady_clock::now() < until) {
    int raw = 0;
    if (waitpid(game, &raw, WNOHANG) == game) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp.path(), ec)) {
      if (entry.path().filename().string().rfind("quorv2-replay-", 0) != 0) continue;
      scratch = entry.path();
      struct stat st;
      if (::lstat(scratch.c_str(), &st) == 0) mode = st.st_mode;
      const std::string table = readBytes(scratch / "SCORE.DAT");
      if (table.find("\"Ada\"") != std::string::npos) saved = true;
    }
    sleepSeconds(0.05);
  }
  if (status == -1) kill(game, SIGKILL);
  ASSERT_EQ(status, 0) << readBytes(home / "err.txt");
  ASSERT_FALSE(scratch.empty()) << "no scratch folder was seen";
  EXPECT_TRUE(S_ISDIR(mode));
  EXPECT_EQ(mode & 0777, 0700u);
  EXPECT_TRUE(saved) << "the replayed game's save was not seen in " << scratch;
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch))) << "the scratch folder is left behind";
  EXPECT_EQ(readBytes(home / "data/SCORE.DAT"), "\"Mine\",5\r\n");
  EXPECT_FALSE(fs::exists(home / "data/last.q2r")) << "watching is not playing";
}

}  // namespace
}  // namespace q2::test

#endif
