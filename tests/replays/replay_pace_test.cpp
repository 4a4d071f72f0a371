// A replay at its own pace (the window's) shows each frame when the recorded game showed it, and
// sleeps only as often as there is something to show, however many waits the recording holds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/console.h"
#include "console/replay/replay_frontends.h"

namespace q2 {
namespace {

// A clock that moves only in waits: a millisecond a wait when `stepping` (as headless), else to
// the deadline at once (as a sleep that always runs its course).
class FakeClock : public Frontend {
 public:
  explicit FakeClock(bool stepping, double start) : stepping_(stepping), now_(start) {}
  double now() override { return now_; }
  double clockAtStart() override { return 10 * 3600; }
  void present(const Frame&) override { shown.push_back(now_); }
  bool wait(double deadline, std::vector<RawKey>&) override {
    ++waits;
    now_ = stepping_ ? now_ + 0.001 : std::max(now_, deadline);
    return !stepping_ || now_ < 2.5;
  }
  void playTone(const Tone&) override {}
  void withdrawTones(double) override {}

  std::vector<double> shown;  // when each frame was shown
  int waits = 0;

 private:
  bool stepping_;
  double now_;
};

void program(Console& con) {
  try {
    for (int i = 0; i < 20; ++i) {
      con.printText("x");
      con.delay(0.1);
    }
    con.delay(10);
  } catch (const QuitRequest&) {
  }
}

TEST(ReplayPace, FramesComeWhenRecordedWithFewSleeps) {
  FakeClock live(true, 0);
  RecordingFrontend recorder(live, {}, false);
  std::string bytes;
  {
    Console con(recorder);
    program(con);
    bytes = recorder.finish(0);
  }
  ASSERT_GT(live.waits, 2000);

  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  ASSERT_TRUE(parseReplay(bytes, start, cursor, waits, error)) << error.message("paced");
  const double offset = 100;  // the viewer's clock when the replay starts
  FakeClock viewer(false, offset);
  ReplayFrontend player(viewer, start, std::move(cursor), true);
  {
    Console con(player);
    program(con);
    EXPECT_EQ(player.finish(0), "");
  }
  ASSERT_EQ(viewer.shown.size(), live.shown.size());
  for (size_t i = 0; i < live.shown.size(); ++i) {
    EXPECT_NEAR(viewer.shown[i] - offset, live.shown[i], 1e-6) << "frame " << i;
  }
  // A sleep for each frame and one every 50 ms between them, not one for each recorded wait.
  EXPECT_LT(viewer.waits, live.waits / 10);
  EXPECT_GE(viewer.now() - offset, 2.5) << "the end is kept as long as recorded";
}

}  // namespace
}  // namespace q2
