/*
 * Exercises the headless frontend in virtual time, the speaker renderer and the built program. The
 * frontend tests schedule keys and then call wait again and again: in them a wait moves the clock
 * by a millisecond and appends the keys that are due to the caller's vector, and false means that
 * the run has ended. Two tests start the real program through runBinary and judge its exit status,
 * its stderr and the files it leaves. Small readers pick numbers out of the PNG and WAV bytes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/keys.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a caller that needs the file
// to exist must check for that.
std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// PNG stores its numbers with the high byte first. Going through uint8_t keeps a byte of 0x80 or
// more from being sign-extended over the others: 00 00 02 80 gives 640. The string must hold four
// bytes from `at` on.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// WAV stores the low byte first, so the loop starts at the last byte and shifts it upwards: 44 AC
// 00 00 gives 0xAC44, which is 44100. The result has room for at most four bytes.
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

// Runs the real program in `dir`; returns its exit status, with stderr in `errors`.
int runBinary(const fs::path& dir, const std::string& args, std::string* errors = nullptr) {
  const fs::path err = dir / "stderr.txt";
  // The shell changes into the folder first, so relative names in `args` and in scripts land
  // there. `args` is left unquoted so that the shell splits it into separate options.
  const std::string command = "cd '" + dir.string() + "' && '" + std::string(Q2_BINARY) + "' " +
                              args + " >/dev/null 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  if (errors) *errors = readBytes(err);
  // A shell that did not exit normally gives -1, which matches none of the statuses the tests
  // expect.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Gives each test a folder named after it. It is also removed before the test, since an
// interrupted run may have left one with old output in it.
class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("q2_headless_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// When (in virtual milliseconds) each scheduled key reaches the program.
TEST(HeadlessFrontendTest, LinesRunAtTheFirstWaitAtOrAfterTheirTime) {
  const struct {
    double time;
    int arrivesAtMs;
  } cases[] = {{0.0, 1}, {0.001, 1}, {0.0015, 2}, {0.002, 2}, {0.0049, 5}, {0.05, 50}};
  // Waits end on whole milliseconds, so a key set for 1.5 ms arrives with the wait that ends at 2
  // ms. A key set for 0 still needs a wait to deliver it and arrives at 1 ms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    HeadlessFrontend fe({}, {.endAfterScript = false});
    fe.keyAt(c.time, "a");
    std::vector<RawKey> keys;
    int arrived = -1;
    for (int ms = 1; ms <= 60 && arrived < 0; ++ms) {
      ASSERT_TRUE(fe.wait(1e9, keys));
      // The comparison is exact, so a clock that kept adding 0.001 could fail here through
      // accumulated rounding.
      EXPECT_EQ(fe.now(), ms / 1000.0);
      if (!keys.empty()) arrived = ms;
    }
    EXPECT_EQ(arrived, c.arrivesAtMs);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].scanCode, scan::kA);
  }
}

TEST(HeadlessFrontendTest, TiesKeepTheirOrderAndLateSchedulingStillRuns) {
  HeadlessFrontend fe({}, {.endAfterScript = false});
  fe.keyAt(0.003, "c");
  fe.typeAt(0.002, "ab");
  fe.keyAt(0.003, "d");
  std::vector<RawKey> keys;
  // Five waits take the clock to 5 ms, enough for the typed "ab", which comes a key per wait, and
  // for c and d after it. The vector is not cleared between waits, so it records the whole order.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(fe.wait(0, keys));
  fe.keyAt(0.001, "e");  // already past: runs at the next wait
  ASSERT_TRUE(fe.wait(0, keys));
  std::vector<uint8_t> order;
  for (const RawKey& k : keys) order.push_back(k.scanCode);
  EXPECT_EQ(order, (std::vector<uint8_t>{scan::kA, scan::kB, scan::kC, scan::kD, scan::kE}));
}

// Typed text comes a key per wait, as typed; what follows it waits until it is typed.
TEST(HeadlessFrontendTest, TypedTextArrivesAKeyAtATime) {
  HeadlessFrontend fe({}, {.endAfterScript = true});
  fe.typeAt(0.001, "abcdefghijklmnopqrst");
  fe.keyAt(0.001, "enter");
  std::vector<RawKey> keys;
  int waits = 0;
  while (fe.wait(0, keys)) {
    ++waits;
    ASSERT_EQ(keys.size(), static_cast<size_t>(waits)) << "one key per wait";
  }
  // Twenty letters and enter make 21 keys in 21 waits. Enter has the same time as the text and was
  // scheduled after it, so it comes last.
  ASSERT_EQ(keys.size(), 21u);
  EXPECT_EQ(keys[19].scanCode, scan::kT);
  EXPECT_EQ(keys[20].scanCode, scan::kEnter);
}

TEST(HeadlessFrontendTest, TheRunEndsAfterTheLastLineOrAtQuit) {
  const struct {
    std::string script;
    bool endAfterScript;
    int lastTrueWaitMs;  // -1: never ends within the test
  } cases[] = {
      {"0.003 key a\n", true, 3},
      {"0.003 key a\n", false, -1},
      {"0.002 key a\n0.004 quit\n0.006 key b\n", true, 3},
      {"0.002 key a\n0.004 quit\n0.006 key b\n", false, 3},
      {"0 quit\n", true, 0},
  };
  // The wait that delivers the last key still returns true and the following one ends the run,
  // hence 3 for a key at 3 ms. A quit at 4 ms makes the fourth wait itself return false, which
  // gives 3 as well, and a quit at 0 leaves no true wait.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + (c.endAfterScript ? " (ends)" : " (goes on)"));
    Script script;
    std::string error;
    ASSERT_TRUE(Script::parse(c.script, script, error)) << error;
    HeadlessFrontend fe(script, {.endAfterScript = c.endAfterScript});
    std::vector<RawKey> keys;
    int lastTrue = 0;
    for (int ms = 1; ms <= 20; ++ms) {
      if (!fe.wait(0, keys)) break;
      lastTrue = ms;
    }
    EXPECT_EQ(lastTrue, c.lastTrueWaitMs < 0 ? 20 : c.lastTrueWaitMs);
    if (c.lastTrueWaitMs >= 0) {
      EXPECT_FALSE(fe.wait(0, keys)) << "an ended run stays ended";
    }
  }
}

TEST(HeadlessFrontendTest, AWaitPastTheBudgetFailsWithTheScreen) {
  HeadlessFrontend fe({}, {.endAfterScript = false, .budget = 2});
  Console con(fe);
  con.printText("Press a key no script presses", End::Newline);
  try {
    con.waitKey();
    ADD_FAILURE() << "the wait for a key never pressed returned";
  } catch (const OverBudget& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("budget of 2 s"), std::string::npos) << message;
    // The line break in front and the space behind show that the message holds the text as a
    // screen row of its own, not just somewhere in a sentence.
    EXPECT_NE(message.find("\nPress a key no script presses "), std::string::npos) << message;
  }
  EXPECT_NEAR(fe.now(), 2.0, 0.002) << "the budget trips at its time, not later";

  // A run that ends by its script first ends as always.
  HeadlessFrontend ends({}, {.budget = 2});
  ends.keyAt(1, "a");
  std::vector<RawKey> keys;
  // The key at 1 s is the last thing scheduled, so wait returns false before the budget of 2 s is
  // reached. An OverBudget thrown here would escape and fail the test.
  while (ends.wait(0, keys)) {
  }
  EXPECT_NEAR(ends.now(), 1.0, 0.002);
}

// However the run ends, the shots and dumps still to come are taken of the screen as the program
// left it, without moving the clock; keys still to come are not pressed.
TEST_F(HeadlessRun, ShotsAndDumpsAfterTheEndShowTheScreenAsLeft) {
  const std::string d = dir_.string() + "/";
  Script script;
  std::string error;
  ASSERT_TRUE(Script::parse("0.004 quit\n0.010 dump " + d + "after.txt\n0.011 key a\n0.020 shot " +
                                d + "after.png\n0.030 dump " + d + "last.txt\n",
                            script, error))
      << error;
  HeadlessFrontend fe(script);
  Console con(fe);
  EXPECT_THROW(for (;;) con.idle(), QuitRequest);
  // Printed only after the quit, so the dumps can contain it only if they are taken when finish
  // runs, not at the moment of quitting.
  con.printText("as left", End::Newline);
  const double endedAt = fe.now();
  fe.finish();
  EXPECT_EQ(fe.now(), endedAt);
  EXPECT_FALSE(fe.outputFailed());
  const std::string after = readBytes(dir_ / "after.txt");
  EXPECT_EQ(after.substr(0, 8), "as left ");
  EXPECT_EQ(readBytes(dir_ / "last.txt"), after);
  EXPECT_EQ(readBytes(dir_ / "after.png").substr(1, 3), "PNG");
  std::vector<RawKey> keys;
  EXPECT_FALSE(fe.wait(0, keys));
  EXPECT_TRUE(keys.empty()) << "a key after the end is never pressed";
}

// One voice: each tone sounds from its start until it ends or the next one starts, and the wave
// runs on unbroken from one tone into the next. The pitches (64 and 16 samples a period) keep the
// wave's phase exact.
TEST(SpeakerRender, OneToneAtATimeInTheOrderTheyStart) {
  const double low = 44100.0 / 64;
  const double high = 44100.0 / 16;
  // At 44100 samples a second the first tone fills samples 0 to 22049 and the second runs from
  // 22050 to 26460. The third starts at 30870 and would last until 44100, but the fourth cuts it
  // off at 35280. When that one ends at 37485 the third does not come back, so silence follows.
  const std::vector<Tone> tones = {{0.0, 0.5, low, Tone::kMusic},
                                   {0.5, 0.1, high, Tone::kEffect},
                                   {0.7, 0.3, low, Tone::kEffect},
                                   {0.8, 0.05, high, Tone::kMusic}};
  const std::vector<int16_t> s = renderTones(tones, 1.2);
  ASSERT_EQ(s.size(), 52920u);
  const struct {
    int from;
    int halfPeriod;  // 0: silence
  } spans[] = {{0, 32},     {11000, 32}, {22050, 8}, {25000, 8}, {26460, 0},
               {30870, 32}, {35280, 8},  {37485, 0}, {44100, 0}};
  for (const auto& span : spans) {
    SCOPED_TRACE(span.from);
    if (span.halfPeriod == 0) {
      for (int i = span.from; i < span.from + 400; ++i) ASSERT_EQ(s[i], 0) << i;
      continue;
    }
    // A square wave has the same size at every sample and the opposite sign half a period later.
    // The 400 samples, plus that half period, stay within one tone for each span in the table.
    for (int i = span.from; i < span.from + 400; ++i) {
      ASSERT_EQ(std::abs(s[i]), 8192) << i;
      ASSERT_EQ(s[i + span.halfPeriod], -s[i]) << i;
    }
  }
  // At 0.5 s the low wave is in its low half (344.53 periods); the high one carries on from there
  // rather than starting a new period, which would click.
  EXPECT_EQ(s[22050], -8192);
  EXPECT_EQ(s[22049], -8192);
}

TEST(SpeakerRender, WavFileIsSixteenBitMonoPcm) {
  const fs::path path = fs::path(::testing::TempDir()) / "q2_speaker.wav";
  const std::vector<int16_t> samples = {0, 8192, -8192, 1};
  ASSERT_TRUE(writeWavFile(path.string(), samples));
  const std::string b = readBytes(path);
  fs::remove(path);
  // The header takes 44 bytes and the four samples two bytes each. The RIFF size checked below
  // leaves out the first 8 bytes of the file, which is why it is 36 + 8.
  ASSERT_EQ(b.size(), 44u + 8);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le(b, 4, 4), 36u + 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(b, 20, 2), 1u);  // PCM
  EXPECT_EQ(le(b, 22, 2), 1u);  // mono
  EXPECT_EQ(le(b, 24, 4), 44100u);
  EXPECT_EQ(le(b, 28, 4), 88200u);
  EXPECT_EQ(le(b, 34, 2), 16u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le(b, 40, 4), 8u);
  // The samples start at byte 44, so the second is at 46 and the third at 48. `le` returns an
  // unsigned value, and the cast turns 57344 back into -8192.
  EXPECT_EQ(static_cast<int16_t>(le(b, 46, 2)), 8192);
  EXPECT_EQ(static_cast<int16_t>(le(b, 48, 2)), -8192);
}

TEST_F(HeadlessRun, SameScriptGivesTheSameFiles) {
  // A plus counts from the line before, so the steps fall at 0.5, 0.6, 1.1, 2.1, 2.6 and 3.1 s.
  // The last one is the length expected of the WAV.
  writeText(dir_ / "s.txt",
            "0.5 shot title.png\n"
            "+0.1 dump title.txt\n"
            "+0.5 key space\n"
            "+1 shot dialog.png\n"
            "+0.5 key q\n"
            "+0.5 quit\n");
  std::string files[2][4];
  for (int run = 0; run < 2; ++run) {
    std::string errors;
    ASSERT_EQ(runBinary(dir_, "--headless --script s.txt --seed 7 --wav out.wav", &errors), 0)
        << errors;
    const char* names[] = {"title.png", "title.txt", "dialog.png", "out.wav"};
    for (int i = 0; i < 4; ++i) {
      files[run][i] = readBytes(dir_ / names[i]);
      // Removed after reading, so that the second run cannot pass on files left by the first.
      fs::remove(dir_ / names[i]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    // Two missing files would both read as empty and compare equal, so each must have content
    // before the comparison means anything.
    EXPECT_FALSE(files[0][i].empty()) << i;
    EXPECT_EQ(files[0][i], files[1][i]) << i;
  }
  const std::string& png = files[0][0];
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The width follows the 8-byte signature and the length and type of the first chunk, four bytes
  // each, which puts it at 16 and the height at 20.
  EXPECT_EQ(be32(png, 16), 640u);  // the title is a text screen
  EXPECT_EQ(be32(png, 20), 400u);
  // The WAV covers the whole run on virtual time, up to the quit.
  EXPECT_NEAR(le(files[0][3], 40, 4) / (2 * 44100.0), 3.1, 0.01);
}

TEST_F(HeadlessRun, FailuresGiveAMessageAndAStatus) {
  writeText(dir_ / "bad.txt", "0.5 key space\n0.7 key foo\n");
  writeText(dir_ / "unwritable.txt", "0.5 shot no/such/dir/x.png\n0.6 quit\n");
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--headless --script bad.txt", 2, "bad.txt:2: unknown key 'foo'"},
      {"--headless --script missing.txt", 2, "cannot read script 'missing.txt'"},
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"--headless --script unwritable.txt", 1,
       "cannot write shot 'no/such/dir/x.png': No such file or directory"},
      {"--headless --script unwritable.txt --wav no/such/dir/x.wav", 1,
       "cannot write 'no/such/dir/x.wav': No such file or directory"},
  };
  // A bad option or script gives status 2, while an output that cannot be written gives 1. The
  // message is searched for within stderr, so other text may stand around it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string errors;
    EXPECT_EQ(runBinary(dir_, c.args, &errors), c.status);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace q2
