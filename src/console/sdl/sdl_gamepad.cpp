/*
 * Seats up to two controllers and turns their events into the key presses a keyboard would give.
 * Connection events refill the seats, and button and stick events look up their seat by joystick
 * id and append keys to the caller's list. A direction push also arms a timer in its seat, which
 * the caller serves by waiting until the next due time and then asking for the repeats. Times
 * passed in must come from one clock, since pushes and repeats are compared with each other.
 */
#include "console/sdl/sdl_gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/keys.h"

namespace q2 {

namespace {

// These numbers index the key tables in directionKey and, less one, count from Source::DpadUp, so
// their order must match both; 0 means no direction.
constexpr int kUp = 1;
constexpr int kDown = 2;
constexpr int kLeft = 3;
constexpr int kRight = 4;

struct ButtonKey {
  SDL_GameControllerButton button;
  uint8_t scanCode;
};

constexpr ButtonKey kButtonKeys[] = {
    {SDL_CONTROLLER_BUTTON_A, scan::kEnter}, {SDL_CONTROLLER_BUTTON_B, scan::kN},
    {SDL_CONTROLLER_BUTTON_X, scan::kSpace}, {SDL_CONTROLLER_BUTTON_Y, scan::kY},
    {SDL_CONTROLLER_BUTTON_START, scan::kP}, {SDL_CONTROLLER_BUTTON_BACK, scan::kQ},
};

int dpadDirection(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return kDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return kRight;
    default:
      return 0;
  }
}

// How far the stick points along `direction` (negative: the other way).
int along(int x, int y, int direction) {
  switch (direction) {
    case kUp:
      return -y;
    case kDown:
      return y;
    case kLeft:
      return -x;
    case kRight:
      return x;
    default:
      return 0;
  }
}

}  // namespace

// `direction` must be 1 to 4, since it indexes the tables less one and 0 would read before them.
// The arrows carry the extended flag, which tells them from the keypad keys with the same scan
// codes.
RawKey directionKey(int player, int direction) {
  if (player == 1) {
    constexpr uint8_t kArrows[] = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};
    return RawKey{kArrows[direction - 1], true};
  }
  constexpr uint8_t kLetters[] = {scan::kE, scan::kD, scan::kS, scan::kF};
  return RawKey{kLetters[direction - 1]};
}

int stickDirection(int x, int y, int held) {
  const int ax = std::abs(x);
  const int ay = std::abs(y);
  // A tie goes to the horizontal axis. A centred stick comes out as right here, but its strength
  // of 0 fails the test at the end.
  const int strongest = ax >= ay ? (x < 0 ? kLeft : kRight) : (y < 0 ? kUp : kDown);
  const int strength = std::max(ax, ay);
  if (held != 0) {
    const int kept = along(x, y, held);
    // Held up at y -13000, a drift to x 14000 stays up, as 14000 is under 13000 * 5 / 4 = 16250; x
    // 17000 turns it right.
    if (kept >= Gamepads::kStickRelease && (strongest == held || strength < kept * 5 / 4)) {
      return held;
    }
  }
  return strength >= Gamepads::kStickPush ? strongest : 0;
}

Gamepads::~Gamepads() {
  for (Pad& pad : pads_) {
    if (pad.controller) SDL_GameControllerClose(pad.controller);
  }
}

Gamepads::Pad* Gamepads::padFor(SDL_JoystickID id) {
  for (Pad& pad : pads_) {
    if (pad.controller && pad.id == id) return &pad;
  }
  return nullptr;
}

// Free places go to connected controllers in the order SDL lists them; a controller keeps its
// player while it stays connected.
void Gamepads::assign() {
  // Unplugged controllers give up their places first, so that a newcomer in the same pass can take
  // them.
  for (Pad& pad : pads_) {
    if (pad.controller && !SDL_GameControllerGetAttached(pad.controller)) {
      SDL_GameControllerClose(pad.controller);
      pad = Pad{};
    }
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i) || padFor(SDL_JoystickGetDeviceInstanceID(i))) continue;
    const auto free = std::find_if(pads_.begin(), pads_.end(),
                                   [](const Pad& pad) { return pad.controller == nullptr; });
    if (free == pads_.end()) return;
    // A controller that fails to open leaves the place free for the next one in the list.
    if (SDL_GameController* controller = SDL_GameControllerOpen(i)) {
      *free = Pad{};
      free->controller = controller;
      free->id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    }
  }
}

// The newest push takes over the pad's single repeat. `pad` must be the element in pads_ itself,
// because player() tells the players apart by address.
void Gamepads::push(Pad& pad, int direction, Source source, double now, std::vector<RawKey>& keys) {
  keys.push_back(directionKey(player(pad), direction));
  pad.repeating = source;
  pad.repeatDirection = direction;
  pad.repeatAt = now + kRepeatDelay;
}

void Gamepads::stick(Pad& pad, double now, std::vector<RawKey>& keys) {
  const int direction = stickDirection(pad.stickX, pad.stickY, pad.stickDirection);
  if (direction == pad.stickDirection) return;
  // Only the stick's own repeat ends here; one started by the D-pad goes on.
  if (pad.repeating == Source::Stick) pad.repeating = Source::None;
  pad.stickDirection = direction;
  if (direction != 0) push(pad, direction, Source::Stick, now, keys);
}

bool Gamepads::handle(const SDL_Event& event, double now, std::vector<RawKey>& keys) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      assign();
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Pad* pad = padFor(event.cbutton.which);
      if (!pad) return true;
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      const int direction = dpadDirection(event.cbutton.button);
      if (direction != 0) {
        // Left is direction 3, so DpadUp + 3 - 1 gives DpadLeft.
        const auto source = static_cast<Source>(static_cast<int>(Source::DpadUp) + direction - 1);
        if (!down) {
          // Letting go of an older button leaves the repeat of a newer one running.
          if (pad->repeating == source) pad->repeating = Source::None;
        } else if (active_) {
          push(*pad, direction, source, now, keys);
        }
        return true;
      }
      if (!down || !active_) return true;
      for (const ButtonKey& b : kButtonKeys) {
        if (b.button == event.cbutton.button) keys.push_back(RawKey{b.scanCode});
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* pad = padFor(event.caxis.which);
      if (!pad) return true;
      // The position is kept even while inactive, so the first motion after activation is judged
      // with both axes up to date.
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) pad->stickX = event.caxis.value;
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) pad->stickY = event.caxis.value;
      if (active_) stick(*pad, now, keys);
      return true;
    }
    default:
      return false;
  }
}

void Gamepads::repeat(double now, std::vector<RawKey>& keys) {
  for (Pad& pad : pads_) {
    if (pad.repeating == Source::None || now < pad.repeatAt) continue;
    keys.push_back(directionKey(player(pad), pad.repeatDirection));
    // A late wait gets one repeat, not a burst of them.
    pad.repeatAt += kRepeatInterval;
    // Due at 10.50 and served at 11.00, the next would be 10.54, already past, so it moves to
    // 11.04.
    if (pad.repeatAt <= now) pad.repeatAt = now + kRepeatInterval;
  }
}

double Gamepads::nextRepeat() const {
  double next = INFINITY;
  for (const Pad& pad : pads_) {
    if (pad.repeating != Source::None) next = std::min(next, pad.repeatAt);
  }
  return next;
}

void Gamepads::setActive(bool active) {
  active_ = active;
  for (Pad& pad : pads_) {
    pad.stickDirection = 0;
    pad.repeating = Source::None;
  }
}

int Gamepads::connected() const {
  int n = 0;
  for (const Pad& pad : pads_) n += pad.controller ? 1 : 0;
  return n;
}

}  // namespace q2
