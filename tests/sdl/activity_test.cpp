/*
 * Checks how the window's focus and visibility drive the game's clock, first on WindowActivity
 * alone, then through a real SdlFrontend and Console. The first three tests pass in made-up raw
 * times, so nothing waits and the expected clock can be worked out by hand as raw time less the
 * time spent paused. The last test runs in real time and needs a second thread to play the
 * desktop, because the console blocks its caller while paused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/sdl/sdl_activity.h"
#include "console/sdl/sdl_frontend.h"
#include "sdl/sdl_events.h"

namespace q2 {
namespace {

using test::pushKey;

struct Step {
  int event;
  double raw;
  bool active;
  double now;  // the game's clock at `raw`, after the event
};

TEST(WindowActivity, TheClockStandsStillWhileTheWindowIsNotInUse) {
  WindowActivity activity(true, 0);
  EXPECT_TRUE(activity.active()) << "in use until the desktop says otherwise";
  // Lost focus, minimising and hiding each take the window out of use, and all must be undone: the
  // focus at 6.0 changes nothing before the restore at 9.0. The pauses last 7 and 8.5 seconds, so
  // raw 21.0 reads 21 - 15.5 = 5.5 at the end.
  const Step steps[] = {
      {SDL_WINDOWEVENT_FOCUS_LOST, 2.0, false, 2.0},   {SDL_WINDOWEVENT_MINIMIZED, 5.0, false, 2.0},
      {SDL_WINDOWEVENT_FOCUS_GAINED, 6.0, false, 2.0},  // still minimised
      {SDL_WINDOWEVENT_RESTORED, 9.0, true, 2.0},      {SDL_WINDOWEVENT_EXPOSED, 10.0, true, 3.0},
      {SDL_WINDOWEVENT_HIDDEN, 11.5, false, 4.5},      {SDL_WINDOWEVENT_SHOWN, 20.0, true, 4.5},
  };
  for (const Step& s : steps) {
    activity.windowEvent(s.event, s.raw);
    EXPECT_EQ(activity.active(), s.active) << "event " << s.event << " at " << s.raw;
    EXPECT_EQ(activity.paused(), !s.active);
    EXPECT_DOUBLE_EQ(activity.now(s.raw), s.now) << "event " << s.event << " at " << s.raw;
  }
  EXPECT_DOUBLE_EQ(activity.now(21.0), 5.5);
}

// The desktop reports the focus lost while it maps the window, then gives it the focus, or not.
TEST(WindowActivity, ANewWindowIsNotPausedBeforeItsFirstFocus) {
  WindowActivity focusedSoon(true, 1.0);
  EXPECT_FALSE(focusedSoon.windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0.01));
  EXPECT_TRUE(focusedSoon.active());
  EXPECT_FALSE(focusedSoon.tick(0.5));
  EXPECT_FALSE(focusedSoon.windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0.6));
  EXPECT_FALSE(focusedSoon.tick(2.0)) << "focused in time: never paused";
  // 0.8 is still inside the grace of 1.0, so this shows that the first focus ends the grace and a
  // later loss counts at once.
  EXPECT_TRUE(focusedSoon.windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0.8)) << "a real loss counts";
  EXPECT_TRUE(focusedSoon.paused());

  WindowActivity neverFocused(true, 1.0);
  neverFocused.windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0.01);
  EXPECT_DOUBLE_EQ(neverFocused.nextDue(), 1.0);
  EXPECT_FALSE(neverFocused.tick(0.99));
  EXPECT_TRUE(neverFocused.tick(1.25)) << "the grace passed without the focus";
  EXPECT_TRUE(neverFocused.paused());
  // The clock stops at 1.25, the tick that noticed the grace was over, not at 1.0 when it fell
  // due. The focus at 4.0 then ends a pause of 2.75 seconds, so raw 4.5 reads 1.75.
  EXPECT_DOUBLE_EQ(neverFocused.now(3.0), 1.25) << "paused from the grace's end on";
  EXPECT_TRUE(neverFocused.windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 4.0));
  EXPECT_DOUBLE_EQ(neverFocused.now(4.5), 1.75);

  WindowActivity noReport(true, 1.0);
  EXPECT_FALSE(noReport.tick(5.0)) << "no word of the focus: in use, as without a window manager";
  EXPECT_TRUE(noReport.active());
  EXPECT_EQ(noReport.nextDue(), INFINITY);
}

TEST(WindowActivity, WithoutPausingTheClockRunsOn) {
  WindowActivity activity(false, 0);
  EXPECT_TRUE(activity.windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 1.0));
  EXPECT_FALSE(activity.active());
  EXPECT_FALSE(activity.paused());
  EXPECT_DOUBLE_EQ(activity.now(4.0), 4.0);
  // windowEvent returns true only when active() changes, so a repeated loss gives false.
  EXPECT_FALSE(activity.windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 4.0)) << "no change";
  EXPECT_TRUE(activity.windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 5.0));
}

void pushWindowEvent(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  SDL_PushEvent(&e);
}

double realSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window on SDL's dummy video driver, a one-second tick counting down as the round's does,
// and the focus taken away for a second and a half by another thread.
TEST(WindowActivity, ARoundLeftByTheFocusKeepsItsTimeLeft) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pausing" : "not pausing");
    SdlOptions options;
    options.mute = true;
    options.pauseWhenInactive = pause;
    SdlFrontend frontend(options);
    Console con(frontend);
    int timeLeft = 30;
    con.onTimer(1, [&] { --timeLeft; });
    con.setTimerTrap(Trap::On);
    const double start = con.now();
    while (con.now() < start + 1.2) con.idle();
    // The 1.2 seconds hold one tick and leave about 0.2 seconds of the next one used up.
    ASSERT_EQ(timeLeft, 29);

    // Queued before the thread starts, so the loss is ahead of the key typed 0.7 seconds later.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    std::thread desktop([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      pushKey(SDL_SCANCODE_P, 'p', "p");  // typed into the other window
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    });
    const double left = con.now();
    const double realLeft = realSeconds();
    std::string key;
    if (pause) {
      con.idle();  // returns only once the window is back
    } else {
      while (realSeconds() < realLeft + 1.6) key += con.readKey();
    }
    desktop.join();
    EXPECT_GE(realSeconds() - realLeft, 1.45);
    if (pause) {
      // About 0.2 seconds of the tick were used before the pause; with less than 0.4 more, no
      // further tick can fall due, so timeLeft must still be 29.
      EXPECT_LT(con.now() - left, 0.4) << "the console's clock stood still";
      EXPECT_EQ(timeLeft, 29);
    } else {
      EXPECT_GE(con.now() - left, 1.45);
      EXPECT_LT(timeLeft, 29);
    }
    // A key taken in during the pause would still be waiting here, so one more read is needed to
    // prove that it was dropped.
    key += con.readKey();
    EXPECT_EQ(key, "") << "a key pressed in another window never reaches the game";
    const int atReturn = timeLeft;
    const double back = con.now();
    while (con.now() < back + 1.1) con.idle();
    EXPECT_LT(timeLeft, atReturn) << "the countdown goes on";
  }
}

}  // namespace
}  // namespace q2
