// Gamepads as extra keyboards, through SDL's game controller API: the first one connected steers
// player 1 with the arrow keys, the second player 2 with E, S, D and F, so the game's key traps
// see the very presses the keyboard gives. The D-pad and the left stick press a direction once
// per push and repeat it while held, like a held key; the buttons press the keys that answer
// the game's questions:
//   A Enter (the dialog's defaults, "press a key")   B N (no)   Y Y (yes)
//   X Space (the next maze)   Start P (pause)   Back Q (quit, asks first)
#pragma once

#include <SDL.h>

#include <array>
#include <string>
#include <vector>

#include "console/frontend.h"

namespace q2 {

class Gamepads {
 public:
  static constexpr double kRepeatDelay = 0.5;      // seconds from a push to its first repeat
  static constexpr double kRepeatInterval = 0.04;  // then 25 repeats a second
  static constexpr int kStickPush = 16000;         // of 32767: the stick is pushed...
  static constexpr int kStickRelease = 12000;      // ...and let go again below this

  Gamepads() = default;
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Takes controller events (true), appending the key presses they give to `keys`; `now` is
  // the frontend's clock. Other events are left alone (false).
  bool handle(const SDL_Event& event, double now, std::vector<RawKey>& keys);
  // The repeats of held directions that are due at `now`.
  void repeat(double now, std::vector<RawKey>& keys);
  // When the next repeat is due (infinity when nothing is held).
  double nextRepeat() const;
  // While the window is not in use, pushes and presses count for nothing, and what was held is
  // let go.
  void setActive(bool active);
  // How many controllers steer a player (0 to 2).
  int connected() const;

 private:
  enum class Source { None, DpadUp, DpadDown, DpadLeft, DpadRight, Stick };
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    int stickX = 0;
    int stickY = 0;
    int stickDirection = 0;  // 0 or the direction (1 up, 2 down, 3 left, 4 right) pushed
    Source repeating = Source::None;
    int repeatDirection = 0;
    double repeatAt = 0;
  };

  void assign();
  Pad* padFor(SDL_JoystickID id);
  void push(Pad& pad, int direction, Source source, double now, std::vector<RawKey>& keys);
  void stick(Pad& pad, double now, std::vector<RawKey>& keys);
  int player(const Pad& pad) const { return &pad == &pads_[0] ? 1 : 2; }

  std::array<Pad, 2> pads_;
  bool active_ = true;
};

// The key press for `player`'s direction (1 up, 2 down, 3 left, 4 right), as the keyboard gives
// it: the cursor-block arrows for player 1, E, D, S, F for player 2.
RawKey directionKey(int player, int direction);

// The direction the left stick points at (0: none), with a dead zone and a margin so that a push
// held near a diagonal does not flicker between two directions; `held` is the direction it
// pointed at before.
int stickDirection(int x, int y, int held);

}  // namespace q2
