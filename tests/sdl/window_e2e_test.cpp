// The real program in a window under Xvfb, driven from outside with xdotool as a player's
// desktop would: another window takes the focus mid-round, the keyboard layout changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/virtual_display.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child process, ended (and reaped) with the object.
class Child {
 public:
  Child() = default;
  explicit Child(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no game left behind by a test that crashed
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~Child() { stop(); }

  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) sleepFor(0.02);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

using Pixels = std::vector<unsigned long>;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb.emplace("1024x768x24");
    ASSERT_FALSE(xvfb->display().empty())
        << "Xvfb cannot start: the window tests need it (package xvfb)";
    displayName = xvfb->display();
    setenv("DISPLAY", displayName.c_str(), 1);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a vanished window: no picture
    xServer = XOpenDisplay(displayName.c_str());
    ASSERT_NE(xServer, nullptr) << "cannot talk to Xvfb on " << displayName;
    dir = std::filesystem::temp_directory_path() / ("q2window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    game.stop();
    if (xServer) XCloseDisplay(xServer);
    xvfb.reset();
    std::filesystem::remove_all(dir);
  }

  // Starts the game (ended by the next start or the test's end); false when no window shows.
  bool startGame() {
    game.stop();
    const std::string command =
        "cd '" + dir.string() +
        "' && exec env -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER XDG_CONFIG_HOME='" + dir.string() +
        "' XDG_DATA_HOME='" + dir.string() + "' '" Q2_BINARY "' --seed 7 --mute";
    game = Child({"sh", "-c", command});
    const std::string id = run("timeout 20 xdotool search --sync --name '^Quorv-2$' | head -1");
    if (id.empty()) return false;
    gameWindow = std::stoul(id);
    focus(gameWindow);
    sleepFor(0.3);
    return true;
  }

  void focus(unsigned long window) {
    run("timeout 10 xdotool windowfocus --sync " + std::to_string(window));
  }
  void keys(const std::string& names) { run("xdotool key --delay 80 " + names); }
  std::string title() { return run("xdotool getwindowname " + std::to_string(gameWindow)); }

  Pixels grab(int x, int y, int w, int h) {
    Pixels out;
    XImage* image = XGetImage(xServer, gameWindow, x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) out.push_back(XGetPixel(image, i, j));
    }
    XDestroyImage(image);
    return out;
  }

  static double brightness(const Pixels& p) {
    double sum = 0;
    for (unsigned long v : p)
      sum += static_cast<double>(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255));
    return p.empty() ? 0 : sum / static_cast<double>(p.size());
  }

  // The status line of the play screen (text row 1 of 25 in the 640 x 480 window).
  Pixels statusLine() { return grab(0, 2, 640, 15); }

  std::optional<q2::test::VirtualDisplay> xvfb;
  Child game;
  Display* xServer = nullptr;
  std::string displayName;
  std::filesystem::path dir;
  unsigned long gameWindow = 0;
};

TEST_F(WindowTest, LeavingTheWindowMidRoundFreezesTheCountdown) {
  ASSERT_TRUE(startGame());
  // Title, then one player, difficulty 1, one maze, no monsters, visible maze.
  keys("space 1 Return 1 Return 1 Return 0 Return y Return");

  // The round runs once the status line changes with the once-a-second tick.
  Pixels line = statusLine();
  std::vector<double> changes;
  const auto start = Clock::now();
  while (since(start) < 60) {
    sleepFor(0.02);
    Pixels now = statusLine();
    if (now == line) continue;
    line = now;
    changes.push_back(since(start));
    const size_t n = changes.size();
    if (n >= 3 && changes[n - 1] - changes[n - 2] > 0.7 && changes[n - 2] - changes[n - 3] > 0.7)
      break;
  }
  ASSERT_LT(since(start), 60) << "no round with a running countdown";
  const Pixels justTicked = line;
  const double litBrightness = brightness(grab(0, 0, 640, 480));

  // Another window takes the focus for three seconds.
  const Window other =
      XCreateSimpleWindow(xServer, DefaultRootWindow(xServer), 0, 0, 120, 80, 0, 0, 0);
  XMapWindow(xServer, other);
  XSync(xServer, False);
  focus(other);
  sleepFor(0.5);
  EXPECT_EQ(title(), "Quorv-2 (paused)");
  const Pixels pausedEarly = statusLine();
  EXPECT_LT(brightness(grab(0, 0, 640, 480)), litBrightness * 0.75) << "the picture is dimmed";
  sleepFor(2.5);
  EXPECT_TRUE(statusLine() == pausedEarly) << "nothing moves while the window is left";

  focus(gameWindow);
  const auto back = Clock::now();
  while (title() != "Quorv-2" && since(back) < 5) sleepFor(0.01);
  ASSERT_EQ(title(), "Quorv-2");
  EXPECT_TRUE(statusLine() == justTicked)
      << "the countdown shows what it showed when the window was left";
  bool ticked = false;
  while (!ticked && since(back) < 2.5) {
    sleepFor(0.02);
    ticked = statusLine() != justTicked;
  }
  EXPECT_TRUE(ticked) << "the countdown goes on once the window is back";
  EXPECT_TRUE(game.running());
}

// The first question's row once it is answered, for a press of the layout's keys.
TEST_F(WindowTest, TheDialogGetsTheDigitsAnAzertyPlayerTypes) {
  const auto answerRow = [&](const std::string& layout, const std::string& press) {
    run("setxkbmap " + layout);
    EXPECT_TRUE(startGame());
    keys("space");
    sleepFor(0.4);
    keys(press + " Return");
    sleepFor(0.4);
    return grab(0, 98, 640, 15);  // text row 6 of 25
  };
  const Pixels two = answerRow("us", "2");
  const Pixels at = answerRow("us", "shift+2");
  const Pixels azertyShift2 = answerRow("fr", "shift+eacute");
  const Pixels azerty2 = answerRow("fr", "eacute");
  ASSERT_FALSE(two.empty());
  EXPECT_FALSE(two == at) << "the check tells an answered 2 from an @";
  EXPECT_TRUE(azertyShift2 == two) << "Shift and the key with 2 on it type 2 on AZERTY";
  EXPECT_FALSE(azerty2 == two) << "without Shift the same key types an e acute";
}

}  // namespace
