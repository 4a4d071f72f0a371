/*
 * Runs the whole program through runProgram on a scripted keyboard and checks its exit status,
 * final screen and keyboard flags. Keys and probes are queued at virtual times before the call,
 * because runProgram returns only when the program has ended. Probes therefore store what they see
 * in local flags, which are checked afterwards. The GameLoop tests play real rounds and keep their
 * score file in a temporary directory of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/keys.h"
#include "shell/shell.h"
#include "shell_rig.h"

namespace q2::test {
namespace {

// Not zero, so that flags cleared by the program can be told from flags it restored.
constexpr uint8_t kLocks = kbflag::kNumLock | kbflag::kCapsLock;

// Blank means spaces only; any other character, even an invisible one such as a zero byte, counts
// as content.
bool screenBlank(const Rig& rig) {
  for (int r = 1; r <= rig.con.screen().rows(); ++r) {
    if (!trimRight(rig.row(r)).empty()) return false;
  }
  return true;
}

TEST(RunProgram, QuitAtTheTitleRestoresTheKeyboardFlags) {
  const std::pair<Display, int16_t> displays[] = {{Display::Ega, 7}, {Display::Cga, 1}};
  for (const auto& [display, mode] : displays) {
    SCOPED_TRACE(mode);
    Rig rig(display, kLocks);
    bool flagsClearedWhileRunning = true;
    bool sawWait = false;
    // Called at every wait, so one wait with a flag still set turns the result false for good.
    // sawWait proves that the check ran at all, since the other flag starts out true.
    rig.fe.watch([&] {
      sawWait = true;
      flagsClearedWhileRunning = flagsClearedWhileRunning && rig.con.keyboardFlags() == 0;
    });
    rig.fe.keyAt(0.5, "q");
    rig.fe.keyAt(1.0, "y");
    rig.fe.stopAt(100);
    int status = -1;
    ASSERT_NO_THROW(status = runProgram(rig.game));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.game.screenMode, mode);
    EXPECT_TRUE(sawWait);
    EXPECT_TRUE(flagsClearedWhileRunning);
    EXPECT_EQ(rig.con.keyboardFlags(), kLocks);
    EXPECT_TRUE(screenBlank(rig));
    EXPECT_EQ(rig.con.screen().foreground(), 7);
    EXPECT_EQ(rig.con.screen().background(), 0);
  }
}

TEST(RunProgram, WithoutGraphicsShowsTheMessageAndEnds) {
  Rig rig(Display::None, kLocks);
  int status = -1;
  ::testing::internal::CaptureStderr();
  ASSERT_NO_THROW(status = runProgram(rig.game));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorv2: CGA, EGA Color, or VGA graphics required to run Quorv-2\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(rig.con.screen().mode(), 0);
  EXPECT_EQ(trimRight(rig.row(10)),
            std::string(12, ' ') + "CGA, EGA Color, or VGA graphics required to run Quorv-2");
  EXPECT_EQ(rig.con.keyboardFlags(), kLocks);
  // The refusal does not stop for a key: the program ends without a single wait.
  EXPECT_EQ(rig.fe.waits(), 0);
}

// Whole games of one short maze (difficulty 9, 20 seconds, no monsters) that run out of time.
class GameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("q2_shell_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same directory name may have left, so each test
    // starts without a score file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    rig_.game.scoreFile = (dir_ / "SCORE.DAT").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The settings dialog at `t`: one player, difficulty 9, the rest by default.
  void answerDialog(double t) {
    // Five answers, each ended by Enter. With t = 1.0 the Enters fall at 1.0, 1.3, 1.5, 1.7 and
    // 1.9, and the 9 is typed at 1.2.
    rig_.fe.keyAt(t, "enter");
    rig_.fe.typeAt(t + 0.2, "9");
    rig_.fe.keyAt(t + 0.3, "enter");
    for (int i = 0; i < 3; ++i) rig_.fe.keyAt(t + 0.5 + 0.2 * i, "enter");
  }
  bool playAgainShown() const { return rig_.text(22, 11, 17) == "Play again? (Y/N)"; }
  bool dialogShown() const { return rig_.text(6, 23, 17) == "How many players?"; }

  std::filesystem::path dir_;
  Rig rig_{Display::Ega, kLocks};
};

TEST_F(GameLoop, PlayAgainTakesOnlyYesOrNoInEitherCase) {
  // Each time lies well past the end of a 20-second round: the first dialog is answered by 1.9 and
  // the second by 93.9, so the question is already waiting at 90 and at 190.
  constexpr double kAsk1 = 90, kAsk2 = 190;
  bool asked1 = false, stillAsking = false, secondDialog = false, asked2 = false,
       hallOfFame = false;
  rig_.fe.keyAt(0.5, "a");
  answerDialog(1.0);
  rig_.fe.probeAt(kAsk1, [&] { asked1 = playAgainShown(); });
  // None of these three keys is an answer, so the question must still be on screen at 91.
  rig_.fe.typeAt(kAsk1 + 0.1, "x");
  rig_.fe.keyAt(kAsk1 + 0.2, "up");
  rig_.fe.keyAt(kAsk1 + 0.3, "f1");
  rig_.fe.probeAt(kAsk1 + 1.0, [&] { stillAsking = playAgainShown(); });
  rig_.fe.typeAt(kAsk1 + 1.5, "y");
  rig_.fe.probeAt(kAsk1 + 2.0, [&] { secondDialog = dialogShown(); });
  answerDialog(kAsk1 + 3.0);
  rig_.fe.probeAt(kAsk2, [&] { asked2 = playAgainShown(); });
  rig_.fe.typeAt(kAsk2 + 0.5, "n");
  rig_.fe.probeAt(kAsk2 + 2.0,
                  [&] { hallOfFame = rig_.row(3).find("Hall of Fame") != std::string::npos; });
  rig_.fe.keyAt(kAsk2 + 3.0, "space");  // leaves the hall of fame
  rig_.fe.keyAt(kAsk2 + 4.0, "space");  // leaves the closing credits
  rig_.fe.stopAt(kAsk2 + 60);

  int status = -1;
  ASSERT_NO_THROW(status = runProgram(rig_.game));
  EXPECT_TRUE(asked1);
  EXPECT_TRUE(stillAsking);
  EXPECT_TRUE(secondDialog);
  EXPECT_TRUE(asked2);
  EXPECT_TRUE(hallOfFame);
  EXPECT_EQ(status, 0);
  // The typed answer was a small n; the game holds it as a capital.
  EXPECT_EQ(rig_.game.answer, "N");
  EXPECT_EQ(rig_.con.keyboardFlags(), kLocks);
  EXPECT_TRUE(screenBlank(rig_));
}

TEST_F(GameLoop, AnUnreadableScoreFileEndsTheProgramWithItsMessage) {
  constexpr double kAsk = 90;
  std::filesystem::create_directories(rig_.game.scoreFile);  // a directory cannot be read as text
  rig_.fe.keyAt(0.5, "a");
  answerDialog(1.0);
  rig_.fe.typeAt(kAsk, "N");
  rig_.fe.keyAt(kAsk + 2.0, "space");
  rig_.fe.stopAt(kAsk + 60);

  int status = -1;
  ASSERT_NO_THROW(status = runProgram(rig_.game));
  EXPECT_EQ(status, 1);
  // The rows are joined untrimmed, so a file name broken at the right edge is still found.
  const std::string message = rig_.row(1) + rig_.row(2) + rig_.row(3);
  EXPECT_NE(message.find("SCORE.DAT"), std::string::npos) << message;
  EXPECT_EQ(rig_.con.keyboardFlags(), kLocks);
  EXPECT_LT(rig_.con.now(), kAsk + 30);  // the key ended the message, not the end of the script
}

}  // namespace
}  // namespace q2::test
