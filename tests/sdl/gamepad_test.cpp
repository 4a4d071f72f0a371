/*
 * Drives Gamepads with SDL's virtual joysticks and compares the key presses it produces with those
 * a keyboard would give. The fixture's helpers set a button or axis on a virtual pad, and pump()
 * turns the change into SDL events and hands them to Gamepads with a time chosen by the test, so
 * repeats are checked without waiting. The stick's direction rule is also tested alone, as a plain
 * function. The last test goes through a whole SdlFrontend, to see that button mappings reach it
 * from the environment and from its options.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/sdl/sdl_frontend.h"
#include "console/sdl/sdl_gamepad.h"

namespace q2 {
namespace {

// A virtual gamepad laid out as SDL's standard controller: button and axis numbers are SDL's
// controller buttons and axes.
// With `mapped` false it is a bare joystick, a gamepad only once a mapping names it.
int attachPad(const char* name, bool mapped = true) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = mapped ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.vendor_id = 0x1209;  // SDL looks mappings up by vendor and product
  desc.product_id = 0x0001;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  // This is a device index, negative on failure. Indexes shift as pads come and go, so code that
  // needs a lasting identity uses the instance ID instead.
  return SDL_JoystickAttachVirtualEx(&desc);
}

RawKey letter(uint8_t scanCode) {
  return RawKey{scanCode};
}

// Player 1's steering keys carry the second field as true. The comparisons include it, so an arrow
// and a plain key with the same scan code count as different.
RawKey arrow(uint8_t scanCode) {
  return RawKey{scanCode, true};
}

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    pads.emplace();
  }
  // Gamepads is destroyed while SDL is still running; SDL_Quit has to come last.
  void TearDown() override {
    for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
    pads.reset();
    SDL_Quit();
  }

  // A new pad, and a handle to move its buttons and sticks.
  SDL_Joystick* plug(const char* name) {
    const int index = attachPad(name);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    handles.push_back(j);
    // Delivers the arrival at once, so pads take their players in the order of the plug() calls.
    pump();
    return j;
  }

  void unplug(SDL_Joystick* j) {
    // The ID must be read before the handle is closed, and it is then used to find the pad's
    // current device index for detaching.
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    std::erase(handles, j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    pump();
  }

  // Virtual pads are sampled, not queued: SDL_JoystickUpdate compares their state with the last
  // one and only then posts events. Every event handled in one call gets the same `now`.
  std::vector<RawKey> pump(double now = 0) {
    std::vector<RawKey> keys;
    SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) pads->handle(e, now, keys);
    return keys;
  }

  std::vector<RawKey> press(SDL_Joystick* j, int button, double now = 0) {
    SDL_JoystickSetVirtualButton(j, button, SDL_PRESSED);
    // The press needs its own pump; set and released between two updates, the button would show no
    // change. Keys from the release are collected too, so a test expecting one key also proves
    // that letting go sends none.
    std::vector<RawKey> keys = pump(now);
    SDL_JoystickSetVirtualButton(j, button, SDL_RELEASED);
    const std::vector<RawKey> more = pump(now);
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  }

  std::vector<RawKey> tilt(SDL_Joystick* j, int x, int y, double now = 0) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(y));
    return pump(now);
  }

  // Optional so that SetUp can build it after SDL_Init and TearDown can destroy it before
  // SDL_Quit.
  std::optional<Gamepads> pads;
  // Open handles, closed in TearDown; unplug() removes the one it closes, which would otherwise be
  // closed twice.
  std::vector<SDL_Joystick*> handles;
};

TEST_F(GamepadTest, EachPadPressesTheKeysOfItsPlayer) {
  SDL_Joystick* first = plug("First pad");
  SDL_Joystick* second = plug("Second pad");
  EXPECT_EQ(pads->connected(), 2);
  const struct {
    int button;
    RawKey player1;
    RawKey player2;
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, arrow(scan::kUp), letter(scan::kE)},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, arrow(scan::kDown), letter(scan::kD)},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, arrow(scan::kLeft), letter(scan::kS)},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, arrow(scan::kRight), letter(scan::kF)},
      {SDL_CONTROLLER_BUTTON_A, letter(scan::kEnter), letter(scan::kEnter)},
      {SDL_CONTROLLER_BUTTON_B, letter(scan::kN), letter(scan::kN)},
      {SDL_CONTROLLER_BUTTON_X, letter(scan::kSpace), letter(scan::kSpace)},
      {SDL_CONTROLLER_BUTTON_Y, letter(scan::kY), letter(scan::kY)},
      {SDL_CONTROLLER_BUTTON_START, letter(scan::kP), letter(scan::kP)},
      {SDL_CONTROLLER_BUTTON_BACK, letter(scan::kQ), letter(scan::kQ)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(SDL_GameControllerButton(c.button)));
    EXPECT_EQ(press(first, c.button), std::vector<RawKey>{c.player1});
    EXPECT_EQ(press(second, c.button), std::vector<RawKey>{c.player2});
  }
  // Buttons without a key must give nothing, not some default key.
  EXPECT_TRUE(press(first, SDL_CONTROLLER_BUTTON_LEFTSHOULDER).empty());
  EXPECT_TRUE(press(first, SDL_CONTROLLER_BUTTON_GUIDE).empty());
}

TEST_F(GamepadTest, TheStickStepsOncePerPushOutsideItsDeadZone) {
  SDL_Joystick* pad = plug("Stick pad");
  EXPECT_TRUE(tilt(pad, 9000, 0).empty()) << "inside the dead zone";
  EXPECT_EQ(tilt(pad, 20000, 0), std::vector<RawKey>{arrow(scan::kRight)});
  EXPECT_TRUE(tilt(pad, 32767, 3000).empty()) << "still the same push";
  // 13000 is too little to start a push, which takes 16000, but enough to keep one, which takes
  // 12000. The 5000 that follows ends the push, so the next tilt counts as new.
  EXPECT_TRUE(tilt(pad, 13000, 0).empty()) << "easing off is not a new push";
  EXPECT_TRUE(tilt(pad, 5000, 0).empty());
  EXPECT_EQ(tilt(pad, 0, -20000), std::vector<RawKey>{arrow(scan::kUp)});
}

TEST(StickDirection, KeepsAPushNearTheDiagonal) {
  // Directions are 0 none, 1 up, 2 down, 3 left and 4 right. With right held, (20000, 21000) stays
  // right although y is larger, while (18000, 24000) is far enough past the diagonal to turn down.
  // With nothing held the larger axis wins, so (20000, 19000) is right.
  const struct {
    int x, y, held, expected;
  } cases[] = {
      {0, 0, 0, 0},         {15999, 0, 0, 0},     {16000, 0, 0, 4},  {-16000, 0, 0, 3},
      {0, -20000, 0, 1},    {0, 20000, 0, 2},     {12000, 0, 4, 4},  {11999, 0, 4, 0},
      {20000, 21000, 4, 4}, {18000, 24000, 4, 2}, {-20000, 0, 4, 3}, {20000, 19000, 0, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stickDirection(c.x, c.y, c.held), c.expected)
        << c.x << "," << c.y << " held " << c.held;
  }
}

TEST_F(GamepadTest, AHeldDirectionRepeatsLikeAHeldKey) {
  SDL_Joystick* pad = plug("Held pad");
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
  EXPECT_EQ(pump(10.0).size(), 1u);
  EXPECT_DOUBLE_EQ(pads->nextRepeat(), 10.0 + Gamepads::kRepeatDelay);
  // The first repeat is due at 10.5, and the next ones 0.04 seconds apart, at 10.54 and 10.58. The
  // late call at 12.0 gives one key, not the whole backlog, and the following repeat is timed from
  // there, so 12.01 gives none.
  const struct {
    double at;
    size_t keys;
  } steps[] = {{10.49, 0}, {10.5, 1}, {10.52, 0}, {10.54, 1}, {10.58, 1}, {12.0, 1}, {12.01, 0}};
  for (const auto& s : steps) {
    std::vector<RawKey> keys;
    pads->repeat(s.at, keys);
    EXPECT_EQ(keys.size(), s.keys) << "at " << s.at;
    for (const RawKey& k : keys) EXPECT_EQ(k, arrow(scan::kLeft));
  }
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_RELEASED);
  EXPECT_TRUE(pump(12.1).empty());
  EXPECT_TRUE(std::isinf(pads->nextRepeat()));

  tilt(pad, 0, 30000, 13.0);
  std::vector<RawKey> keys;
  pads->repeat(13.5, keys);
  EXPECT_EQ(keys, std::vector<RawKey>{arrow(scan::kDown)}) << "the stick repeats too";
  tilt(pad, 0, 0, 13.6);
  EXPECT_TRUE(std::isinf(pads->nextRepeat()));
}

TEST_F(GamepadTest, PlayersKeepTheirPadsWhilePadsComeAndGo) {
  SDL_Joystick* a = plug("Pad A");
  SDL_Joystick* b = plug("Pad B");
  unplug(a);
  EXPECT_EQ(pads->connected(), 1);
  EXPECT_EQ(press(b, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<RawKey>{letter(scan::kE)})
      << "the second pad still steers player 2";
  SDL_Joystick* c = plug("Pad C");
  EXPECT_EQ(press(c, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<RawKey>{arrow(scan::kUp)})
      << "a new pad takes the free place";
  SDL_Joystick* d = plug("Pad D");
  EXPECT_TRUE(press(d, SDL_CONTROLLER_BUTTON_A).empty()) << "a third pad waits";
  unplug(b);
  // Pad D was plugged in while both places were taken; it gets player 2's keys as soon as pad B
  // goes, without being plugged in again.
  EXPECT_EQ(press(d, SDL_CONTROLLER_BUTTON_DPAD_UP), std::vector<RawKey>{letter(scan::kE)});
}

TEST_F(GamepadTest, PressesCountForNothingWhileTheWindowIsNotInUse) {
  SDL_Joystick* pad = plug("Away pad");
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
  EXPECT_EQ(pump(1.0).size(), 1u);
  pads->setActive(false);
  EXPECT_TRUE(std::isinf(pads->nextRepeat())) << "what was held is let go";
  EXPECT_TRUE(press(pad, SDL_CONTROLLER_BUTTON_A).empty());
  EXPECT_TRUE(tilt(pad, -30000, 0).empty());
  pads->setActive(true);
  // The right button is still down and the stick still tilted left, yet only Enter arrives: what
  // was held or pushed while away is not made up for on return.
  EXPECT_EQ(press(pad, SDL_CONTROLLER_BUTTON_A), std::vector<RawKey>{letter(scan::kEnter)});
}

// The GUID SDL gives a virtual pad of this name, for mappings written before it is plugged in.
std::string guidOf(const char* name) {
  // Starts and quits SDL by itself, so it has to run before the frontend is created; SDL_Quit
  // would shut down a running one.
  SDL_Init(SDL_INIT_JOYSTICK);
  const int index = attachPad(name, false);
  char guid[64] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  SDL_JoystickDetachVirtual(index);
  SDL_Quit();
  return guid;
}

// The window takes mappings from SDL's own variable and from its options: a bare joystick becomes
// a gamepad whose first button is B.
TEST(GamepadMappings, TheWindowHonoursTheEnvironmentAndItsOptions) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const bool fromEnvironment : {true, false}) {
    SCOPED_TRACE(fromEnvironment ? "SDL_GAMECONTROLLERCONFIG" : "gamepadMappings");
    const char* name = fromEnvironment ? "Swapped pad one" : "Swapped pad two";
    // After the GUID and name, a:b1 puts A on raw button 1 and b:b0 puts B on raw button 0.
    // Pressing raw button 0 must therefore give B's key, N.
    const std::string mapping = guidOf(name) + "," + name + ",a:b1,b:b0,platform:Linux,";
    SdlOptions options;
    options.mute = true;
    if (fromEnvironment) {
      setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1);
    } else {
      unsetenv("SDL_GAMECONTROLLERCONFIG");
      // The malformed entry comes first to show that it does not keep the valid one from being
      // used.
      options.gamepadMappings = {"not a mapping", mapping};
    }
    SdlFrontend frontend(options);
    const int index = attachPad(name, false);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    std::vector<RawKey> keys;
    // Lets the window take the pad before the button moves. The loop below then allows up to 100
    // waits of 0.05 seconds and stops at the first key.
    frontend.wait(frontend.now() + 0.05, keys);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);
    for (int i = 0; i < 100 && keys.empty(); ++i) frontend.wait(frontend.now() + 0.05, keys);
    EXPECT_EQ(keys, std::vector<RawKey>{letter(scan::kN)}) << "the first button is B";
    SDL_JoystickClose(pad);
  }
  // The environment belongs to the whole process, so a mapping left here would reach later tests.
  unsetenv("SDL_GAMECONTROLLERCONFIG");
}

}  // namespace
}  // namespace q2
