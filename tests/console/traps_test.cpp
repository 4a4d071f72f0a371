/*
 * Drives the console's key and timer traps with simulated time and checks when their handlers run.
 * Key presses are queued on the harness's frontend with a time, runUntil moves the clock past
 * them, and the test then compares what the handlers recorded with what readKey still returns.
 * Presses must be queued before the runUntil that is meant to reach them. The key tests cover trap
 * states, nesting and flag matching; the timer tests compare recorded firing times with expected
 * ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_harness.h"

namespace q2 {
namespace {

using testing::ConsoleHarness;
using testing::key;

class TrapTest : public ::testing::Test {
 protected:
  // Leaves every trap as the console starts it, so each test sets the state it needs. Only 15 and
  // 16 get a key here, though all of 11 to 25 log their number.
  void SetUp() override {
    con.defineKey(15, 0, scan::kP);
    con.defineKey(16, 0, scan::kQ);
    for (int n = 11; n <= 25; ++n) {
      con.onKey(n, [this, n] { log.push_back(std::to_string(n)); });
    }
  }
  void press(double t, uint8_t scanCode, bool extended = false) {
    h.frontend.pressAt(t, key(scanCode, extended));
  }

  ConsoleHarness h;
  // Refers into h, so it has to be declared after it: members are initialised in declaration
  // order.
  Console& con = h.con;
  std::vector<std::string> log;
};

TEST_F(TrapTest, OnRunsHandlerAndKeyNeverReachesBuffer) {
  con.setKeyTrap(15, Trap::On);
  press(0.010, scan::kP);
  press(0.020, scan::kA);
  h.runUntil(0.030);
  EXPECT_EQ(log, std::vector<std::string>{"15"});
  EXPECT_EQ(con.readKey(), "a");
  EXPECT_EQ(con.readKey(), "");
}

TEST_F(TrapTest, OffLetsKeyThroughToBuffer) {
  con.setKeyTrap(15, Trap::Off);
  press(0.010, scan::kP);
  h.runUntil(0.020);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(con.readKey(), "p");
}

TEST_F(TrapTest, StopHoldsOneEventUntilOn) {
  con.setKeyTrap(15, Trap::Stop);
  press(0.010, scan::kP);
  press(0.020, scan::kP);
  h.runUntil(0.030);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(con.readKey(), "");
  con.setKeyTrap(15, Trap::On);
  // The extra polls give a second held event the chance to show itself; two presses while stopped
  // must still yield one run.
  con.pollEvents();
  con.pollEvents();
  h.runUntil(0.040);
  EXPECT_EQ(log, std::vector<std::string>{"15"});
}

TEST_F(TrapTest, OffDiscardsHeldEvent) {
  con.setKeyTrap(15, Trap::Stop);
  press(0.010, scan::kP);
  h.runUntil(0.020);
  con.setKeyTrap(15, Trap::Off);
  // Switching on again is what proves the event is gone, since a merely held one would fire now.
  con.setKeyTrap(15, Trap::On);
  h.runUntil(0.030);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(con.readKey(), "");
}

// The first P runs its handler from 0.010 to about 0.060. The P at 0.020 is held, while the Q at
// 0.030 runs inside the delay, so "16" lands between start and end. The held P then runs in full,
// well before 0.200.
TEST_F(TrapTest, OwnTrapHeldWhileHandlerRunsOthersNest) {
  con.onKey(15, [this] {
    log.push_back("p start");
    con.delay(0.050);
    log.push_back("p end");
  });
  con.setKeyTrap(15, Trap::On);
  con.setKeyTrap(16, Trap::On);
  press(0.010, scan::kP);
  press(0.020, scan::kP);
  press(0.030, scan::kQ);
  h.runUntil(0.200);
  EXPECT_EQ(log, (std::vector<std::string>{"p start", "16", "p end", "p start", "p end"}));
  EXPECT_EQ(con.readKey(), "");
}

// The handler's return must not switch the trap back on: the second P goes to the buffer.
TEST_F(TrapTest, HandlerSwitchingItsOwnTrapOffIsRespected) {
  con.onKey(15, [this] {
    log.push_back("p");
    con.setKeyTrap(15, Trap::Off);
  });
  con.setKeyTrap(15, Trap::On);
  press(0.010, scan::kP);
  press(0.020, scan::kP);
  h.runUntil(0.030);
  EXPECT_EQ(log, std::vector<std::string>{"p"});
  EXPECT_EQ(con.readKey(), "p");
}

// The handler spans about 0.010 to 0.050 and sets its trap on at 0.030. The press at 0.045 comes
// after that but before the return, so it must wait instead of nesting, which would log two starts
// in a row.
TEST_F(TrapTest, OwnKeyPressedAfterHandlerSetsItOnRunsAfterReturn) {
  con.onKey(15, [this] {
    log.push_back("start");
    con.setKeyTrap(15, Trap::Stop);
    con.delay(0.020);
    con.setKeyTrap(15, Trap::On);
    con.delay(0.020);
    log.push_back("end");
  });
  con.setKeyTrap(15, Trap::On);
  press(0.010, scan::kP);
  press(0.045, scan::kP);
  h.runUntil(0.150);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "end", "start", "end"}));
}

TEST_F(TrapTest, OnePressFiresOnlyTheLowestMatchingDefinition) {
  con.defineKey(20, 0, scan::kP);
  con.setKeyTrap(15, Trap::On);
  con.setKeyTrap(20, Trap::On);
  press(0.010, scan::kP);
  h.runUntil(0.020);
  EXPECT_EQ(log, std::vector<std::string>{"15"});
}

TEST_F(TrapTest, TrapWithoutHandlerSwallowsItsKey) {
  con.onKey(15, {});
  con.setKeyTrap(15, Trap::On);
  press(0.010, scan::kP);
  h.runUntil(0.020);
  EXPECT_EQ(con.readKey(), "");
}

struct MatchCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  int defFlags;
  uint8_t defScan;
  uint8_t startFlags;
  RawKey press;
  bool matches;
};

class TrapMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TrapMatchTest, FlagsAndScanCode) {
  const MatchCase& c = GetParam();
  ConsoleHarness h;
  bool fired = false;
  h.con.defineKey(15, c.defFlags, c.defScan);
  h.con.onKey(15, [&] { fired = true; });
  h.con.setKeyTrap(15, Trap::On);
  // Set before the press, so the match sees these flags together with the shift and extended state
  // carried by the key itself.
  h.con.setKeyboardFlags(c.startFlags);
  h.frontend.pressAt(0.010, c.press);
  h.runUntil(0.020);
  EXPECT_EQ(fired, c.matches);
}

RawKey shifted(RawKey k) {
  k.shift = true;
  return k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrapMatchTest,
    ::testing::Values(
        MatchCase{"plain", 0, scan::kP, 0, key(scan::kP), true},
        MatchCase{"capsLockOn", 0, scan::kP, kbflag::kCapsLock, key(scan::kP), false},
        MatchCase{"numLockOn", 0, scan::kP, kbflag::kNumLock, key(scan::kP), false},
        MatchCase{"numLockDefined", 0x20, scan::kP, kbflag::kNumLock, key(scan::kP), true},
        MatchCase{"scrollLockAndInsertIgnored", 0, scan::kP, kbflag::kScrollLock | kbflag::kInsert,
                  key(scan::kP), true},
        MatchCase{"shiftNotDefined", 0, scan::kP, 0, shifted(key(scan::kP)), false},
        MatchCase{"shiftCountsAsBoth", 3, scan::kP, 0, shifted(key(scan::kP)), true},
        MatchCase{"otherScanCode", 0, scan::kP, 0, key(scan::kO), false},
        MatchCase{"scanZeroMatchesNothing", 0, 0, 0, key(0), false},
        MatchCase{"cursorBlockUp", 128, scan::kUp, 0, key(scan::kUp, true), true},
        MatchCase{"keypadUpIsNotCursorBlock", 128, scan::kUp, 0, key(scan::kUp), false},
        MatchCase{"cursorBlockNeeds128", 0, scan::kUp, 0, key(scan::kUp, true), false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TrapMatch, CapsLockPressMakesLetterBindingStopMatching) {
  ConsoleHarness h;
  int fired = 0;
  h.con.defineKey(15, 0, scan::kP);
  h.con.onKey(15, [&] { ++fired; });
  h.con.setKeyTrap(15, Trap::On);
  h.frontend.pressAt(0.010, key(scan::kCapsLock));
  h.frontend.pressAt(0.020, key(scan::kP));
  h.runUntil(0.030);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(h.con.readKey(), "P");
}

// No defineKey for 11 to 14: they fire with Num Lock, Caps Lock and even shift active. The
// extended Down is not taken and reaches the buffer as two characters. The first is a zero, so the
// expected string needs its explicit length.
TEST(TrapMatch, KeypadArrowsMatchByScanCodeAlone) {
  ConsoleHarness h;
  std::vector<int> fired;
  for (int n = 11; n <= 14; ++n) {
    h.con.onKey(n, [&, n] { fired.push_back(n); });
    h.con.setKeyTrap(n, Trap::On);
  }
  h.con.setKeyboardFlags(kbflag::kNumLock | kbflag::kCapsLock);
  h.frontend.pressAt(0.010, shifted(key(scan::kUp)));
  h.frontend.pressAt(0.020, key(scan::kLeft));
  h.frontend.pressAt(0.030, key(scan::kRight));
  h.frontend.pressAt(0.040, key(scan::kDown));
  h.frontend.pressAt(0.050, key(scan::kDown, true));
  h.runUntil(0.060);
  EXPECT_EQ(fired, (std::vector<int>{11, 12, 13, 14}));
  EXPECT_EQ(h.con.readKey(), std::string("\0P", 2));
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    con.onTimer(1.0, [this] { times.push_back(con.now()); });
  }
  void expectTimes(const std::vector<double>& expected) {
    // Stops the helper on a count mismatch, so the loop can't index past the end of times.
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(times[i], expected[i], 0.0025);
  }
  ConsoleHarness h;
  Console& con = h.con;
  std::vector<double> times;
};

// The period counts from switching on at 0.5, not from onTimer in SetUp.
TEST_F(TimerTest, FiresEveryPeriodAfterOn) {
  h.runUntil(0.5);
  con.setTimerTrap(Trap::On);
  h.runUntil(3.9);
  expectTimes({1.5, 2.5, 3.5});
}

// The periods ending at 1.0, 2.0 and 3.0 leave one held event, which fires on switching on at 3.7.
// The next comes at 4.0, not 4.7, because the count never restarted.
TEST_F(TimerTest, StopKeepsCountingAndHoldsOne) {
  con.setTimerTrap(Trap::On);
  h.runUntil(0.5);
  con.setTimerTrap(Trap::Stop);
  h.runUntil(3.7);
  EXPECT_TRUE(times.empty());
  con.setTimerTrap(Trap::On);
  h.runUntil(4.2);
  expectTimes({3.7, 4.0});
}

// The 0.7 s already counted is lost: on again at 2.0 gives 3.0, and 4.0 lies beyond the run.
TEST_F(TimerTest, OffThenOnStartsAFreshPeriod) {
  con.setTimerTrap(Trap::On);
  h.runUntil(0.7);
  con.setTimerTrap(Trap::Off);
  h.runUntil(2.0);
  con.setTimerTrap(Trap::On);
  h.runUntil(3.5);
  expectTimes({3.0});
}

TEST_F(TimerTest, OwnEventHeldWhileHandlerRuns) {
  con.onTimer(0.1, [this] {
    times.push_back(con.now());
    // Only the first run delays, from 0.1 to 0.35. The periods ending at 0.2 and 0.3 merge into
    // one event that fires at 0.35, and 0.4 keeps to the original rhythm.
    if (times.size() == 1) con.delay(0.25);
  });
  con.setTimerTrap(Trap::On);
  h.runUntil(0.45);
  expectTimes({0.1, 0.35, 0.4});
}

}  // namespace
}  // namespace q2
