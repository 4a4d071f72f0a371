// The whole program in the window (SDL's dummy video driver) with two virtual gamepads: the pads
// answer the screens they can answer and steer both players through a maze; the keyboard only
// types the numbers and the name.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/sdl/sdl_frontend.h"
#include "game/game.h"
#include "sdl/sdl_events.h"
#include "shell/shell.h"
#include "support/auto_player.h"

namespace q2::test {
namespace {

SdlOptions windowOptions() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SdlOptions options;
  options.mute = true;
  return options;
}

// Types a line of digits and lower-case letters, then Enter.
void typeLine(const std::string& line) {
  for (const char c : line) {
    const char text[2] = {c, 0};
    const auto scancode =
        c >= 'a' && c <= 'z'
            ? SDL_Scancode(SDL_SCANCODE_A + (c - 'a'))
            : (c == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (c - '1')));
    pushKey(scancode, c, text);
  }
  pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr);
}

// The window, with two pads that play: at every wait they look at the game and press a button.
class PadPlayers : public Frontend {
 public:
  static constexpr double kTimeCap = 120;  // seconds of play before the run is cut off

  PadPlayers() : window_(windowOptions()) {
    for (SDL_Joystick*& pad : pads_) {
      SDL_VirtualJoystickDesc desc{};
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      desc.naxes = SDL_CONTROLLER_AXIS_MAX;
      desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      desc.name = &pad == &pads_[0] ? "Pad one" : "Pad two";
      pad = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    }
  }
  ~PadPlayers() override {
    for (SDL_Joystick* pad : pads_) SDL_JoystickClose(pad);
  }

  void setGame(Game* game) { game_ = game; }

  void attach(Console& console) override { window_.attach(console); }
  double now() override { return window_.now(); }
  double clockAtStart() override { return window_.clockAtStart(); }
  uint8_t initialLockFlags() override { return window_.initialLockFlags(); }
  void present(const Frame& frame) override { window_.present(frame); }
  void playTone(const Tone& tone) override { window_.playTone(tone); }
  void withdrawTones(double from) override { window_.withdrawTones(from); }
  bool wait(double deadline, std::vector<RawKey>& keys) override {
    if (window_.now() > kTimeCap) return false;
    if (game_) act();
    return window_.wait(std::min(deadline, window_.now() + 0.02), keys);
  }

  int padSteps = 0;
  int rounds = 0;
  bool bothFinished = false;
  std::vector<std::string> phasesSeen;

 private:
  void press(int pad, int button) {
    SDL_JoystickSetVirtualButton(pads_[pad], button, SDL_PRESSED);
    held_.push_back({pad, button});
  }

  void act() {
    for (const auto& [pad, button] : held_) {
      SDL_JoystickSetVirtualButton(pads_[pad], button, SDL_RELEASED);
    }
    held_.clear();
    const Screen& screen = game_->con.screen();
    const Phase phase = recognize(screen);
    const double t = now();
    const bool fresh = phase != phase_ || (phase == Phase::Prompt && screen.cursorRow() != row_);
    if (fresh) {
      phase_ = phase;
      row_ = screen.cursorRow();
      since_ = t;
      acted_ = false;
      phasesSeen.push_back(phaseName(phase));
      if (phase == Phase::Round) {
        ++rounds;
        roundStart_ = t;
        distances_ = exitDistances(*game_);
      }
    }
    // A press the game did not take (it was busy, or emptied its buffer) is made again.
    if (acted_ && phase != Phase::Round && t > since_ + 1.5) {
      acted_ = false;
      since_ = t;
    }
    switch (phase) {
      case Phase::Title:
      case Phase::HallOfFame:
      case Phase::Credits:
        if (!acted_) press(0, SDL_CONTROLLER_BUTTON_A);
        break;
      case Phase::Prompt:
        if (!acted_) answer(screen);
        break;
      case Phase::Round:
        if (t >= nextStep_) step();
        break;
      case Phase::PlayAgain:
        if (!acted_) {
          bothFinished = game_->player[1].finished && game_->player[2].finished;
          press(1, SDL_CONTROLLER_BUTTON_B);
        }
        break;
      default:
        return;
    }
    acted_ = true;
  }

  // The dialog's numbers come from the keyboard; the pads say yes and take the default.
  void answer(const Screen& screen) {
    if (rowText(screen, 22).find("Enter Your Name") != std::string::npos) {
      typeLine("pads");
    } else if (answered_ < 4) {
      static const char* const kAnswers[] = {"2", "1", "1", "0"};
      typeLine(kAnswers[answered_++]);
    } else if (!saidYes_) {
      saidYes_ = true;
      press(0, SDL_CONTROLLER_BUTTON_Y);
      acted_ = false;
      nextAnswerAt_ = now() + 0.1;
      return;
    } else if (now() >= nextAnswerAt_) {
      press(1, SDL_CONTROLLER_BUTTON_A);
    } else {
      acted_ = false;
      return;
    }
  }

  void step() {
    nextStep_ = now() + 0.04;
    for (int p = 1; p <= 2; ++p) {
      const Player& player = game_->player[p];
      // Player 2 sets off later: a tie would give nobody points, and no name to enter.
      if (player.finished || (p == 2 && now() < roundStart_ + 1.5)) continue;
      const int d = nextStepToExit(*game_, distances_, player.x, player.y);
      if (d == kNoDirection) continue;
      press(p - 1, SDL_CONTROLLER_BUTTON_DPAD_UP + d - 1);
      ++padSteps;
    }
  }

  SdlFrontend window_;
  SDL_Joystick* pads_[2] = {};
  Game* game_ = nullptr;
  std::vector<std::pair<int, int>> held_;
  Phase phase_ = Phase::Other;
  int row_ = 0;
  double since_ = 0;
  bool acted_ = false;
  int answered_ = 0;
  bool saidYes_ = false;
  double nextAnswerAt_ = 0;
  double nextStep_ = 0;
  double roundStart_ = 0;
  std::vector<int> distances_;
};

TEST(GamepadRound, TwoPadsPlayATwoPlayerGame) {
  const std::string dir = freshTempDir("pads");
  std::filesystem::current_path(dir);
  PadPlayers pads;
  ConsoleOptions options;
  options.fixedSeed = 11;
  Console con(pads, options);
  Game game(con);
  pads.setGame(&game);
  int status = -1;
  try {
    status = runProgram(game);
  } catch (const QuitRequest&) {
  }
  std::string phases;
  for (const std::string& p : pads.phasesSeen) phases += p + " ";
  EXPECT_EQ(status, 0) << "the game ran to its end; screens: " << phases;
  EXPECT_EQ(game.numPlayers, 2);
  EXPECT_EQ(pads.rounds, 1);
  EXPECT_TRUE(pads.bothFinished) << "both players reached the exit";
  EXPECT_GT(pads.padSteps, 10);
  EXPECT_NE(readFile(dir + "/SCORE.DAT").find("pads"), std::string::npos);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace q2::test
