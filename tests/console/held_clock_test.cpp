// The console reads its frontend's clock only when it starts and after each wait: between two
// waits every reading (now, timeOfDay, the timer, the speaker) sees the same time, however long
// the work in between takes on a real clock. That is what makes a run replayable from its waits.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"

namespace q2 {
namespace {

// A clock that moves a millisecond at every reading, as a busy real clock would.
class RunningClock : public Frontend {
 public:
  double now() override {
    t_ += 0.001;
    ++readings;
    return t_;
  }
  double clockAtStart() override { return 3600; }
  bool wantsFrames() const override { return false; }
  void present(const Frame&) override {}
  bool wait(double deadline, std::vector<RawKey>&) override {
    deadlines.push_back(deadline);
    return true;
  }
  void playTone(const Tone& tone) override { tones.push_back(tone); }
  void withdrawTones(double) override {}

  int readings = 0;
  std::vector<double> deadlines;
  std::vector<Tone> tones;

 private:
  double t_ = 10;
};

TEST(HeldClock, OnlyAWaitMovesTheConsoleClock) {
  RunningClock clock;
  Console con(clock);
  const int atStart = clock.readings;
  const double t0 = con.now();
  const float day0 = con.timeOfDay();
  con.sound(440, 1);
  con.sound(880, 1);
  con.onTimer(2, [] {});
  con.setTimerTrap(Trap::On);
  for (int i = 0; i < 100; ++i) con.printText("x");
  EXPECT_EQ(con.now(), t0);
  EXPECT_EQ(con.timeOfDay(), day0);
  EXPECT_EQ(clock.readings, atStart) << "nothing between waits reads the clock";
  ASSERT_EQ(clock.tones.size(), 2u);
  EXPECT_EQ(clock.tones[0].start, t0);

  con.idle();
  EXPECT_EQ(clock.readings, atStart + 1) << "one reading after the wait";
  EXPECT_GT(con.now(), t0);
  // The deadline asked for follows from the held time alone: the next clock tick after t0, or
  // the timer two seconds after it, whichever comes first.
  ASSERT_EQ(clock.deadlines.size(), 1u);
  EXPECT_GT(clock.deadlines[0], t0);
  EXPECT_LE(clock.deadlines[0], t0 + 0.055);
}

}  // namespace
}  // namespace q2
