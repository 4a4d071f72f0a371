/*
 * Compares the framed screen and the title screen with their exact text, columns and colours, then
 * checks which keys let the title screen go on. Keys are queued before showTitleScreen, which
 * waits for them and returns false when the player confirms quitting. The screen is read after the
 * call, so it must still show what was last drawn.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell_rig.h"

namespace q2::test {
namespace {

// The cast matches Rig::row, which also stores characters as char, so codes above 127 compare
// equal.
std::string repeat(int n, int code) {
  return std::string(static_cast<size_t>(n), static_cast<char>(code));
}

TEST(FramedScreen, DrawsTheDoubleFrameWithTitleAndPrompt) {
  Rig rig;
  drawFramedScreen(rig.game);
  const Screen& screen = rig.con.screen();
  EXPECT_EQ(screen.mode(), 0);
  // The pieces join without gaps: 29 characters from column 2, 19 from 31 and 30 from 50 reach
  // column 79. The title is off centre by one, with 28 bars on its left and 29 on its right.
  EXPECT_EQ(rig.text(1, 2, 29), "\xc9" + repeat(28, 205));
  EXPECT_EQ(rig.text(1, 31, 19), "      Quorv-2      ");
  EXPECT_EQ(rig.text(1, 50, 30), repeat(29, 205) + "\xbb");
  EXPECT_EQ(rig.text(25, 2, 23), "\xc8" + repeat(22, 205));
  EXPECT_EQ(rig.text(25, 25, 31), "   Press any key to continue   ");
  EXPECT_EQ(rig.text(25, 56, 24), repeat(23, 205) + "\xbc");
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(rig.row(row), " \xba" + std::string(76, ' ') + "\xba ") << "row " << row;
  }
  EXPECT_EQ(screen.fgAt(1, 31), 0);
  EXPECT_EQ(screen.bgAt(1, 31), 4);
  EXPECT_EQ(screen.fgAt(1, 2), 4);
  EXPECT_EQ(screen.bgAt(1, 2), 1);
  EXPECT_EQ(screen.bgAt(12, 40), 1);
  // Drawing must leave the current colours at 7 on 0, not at those of the frame.
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
}

TEST(TitleScreen, ShowsCreditsDescriptionAndControlsInPlace) {
  Rig rig;
  rig.fe.keyAt(0.5, "a");
  rig.fe.stopAt(100);
  ASSERT_TRUE(showTitleScreen(rig.game));
  const Screen& screen = rig.con.screen();

  const std::pair<int, int> credits[] = {{3, 14}, {4, 15}, {5, 14}, {6, 14}, {23, 15}, {24, 15}};
  for (const auto& [row, color] : credits) {
    const std::string inside = rig.text(row, 3, 76);
    const size_t first = inside.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos) << "row " << row;
    // The frame is checked again on each credit row, since a text printed too wide would overwrite
    // it.
    EXPECT_EQ(rig.text(row, 2, 1), "\xba") << "row " << row;
    EXPECT_EQ(rig.text(row, 79, 1), "\xba") << "row " << row;
    // The offset counts from 0 at column 3, so a credit found at offset 10 starts in column 13.
    EXPECT_EQ(screen.fgAt(row, 3 + static_cast<int>(first)), color) << "row " << row;
    EXPECT_EQ(screen.bgAt(row, 3 + static_cast<int>(first)), 1) << "row " << row;
  }

  // The trailing spaces count: the line is compared over the full 70 columns of the description.
  EXPECT_EQ(rig.text(8, 6, 70),
            "The object is to finish the maze before time runs out                 ");
  EXPECT_EQ(rig.text(10, 6, 70),
            "difficulty.  The amount of time allowed to complete the maze increases");
  EXPECT_EQ(rig.text(12, 6, 24), "the points for the maze.");
  EXPECT_EQ(screen.fgAt(10, 6), 14);

  EXPECT_EQ(rig.text(13, 4, 29), repeat(29, 196));
  EXPECT_EQ(rig.text(13, 33, 15), " Game Controls ");
  EXPECT_EQ(rig.text(13, 48, 30), repeat(30, 196));
  EXPECT_EQ(screen.fgAt(13, 4), 4);
  EXPECT_EQ(screen.fgAt(13, 40), 15);

  EXPECT_EQ(rig.text(15, 8, 66),
            "  General           Player 1 Controls          Player 2 Controls  ");
  EXPECT_EQ(rig.text(17, 33, 4), "(Up)");
  // Codes 0x18, 0x19, 0x1a and 0x1b are the up, down, right and left arrows of the PC character
  // set.
  EXPECT_EQ(rig.text(18, 34, 1), "\x18");
  EXPECT_EQ(rig.text(18, 61, 1), "E");
  EXPECT_EQ(rig.text(19, 32, 5), "\x1b   \x1a");
  EXPECT_EQ(rig.text(19, 59, 5), "S   F");
  EXPECT_EQ(rig.text(20, 34, 1), "\x19");
  EXPECT_EQ(rig.text(20, 61, 1), "D");
  EXPECT_EQ(rig.text(21, 32, 6), "(Down)");
  EXPECT_EQ(rig.text(18, 10, 9), "P - Pause");
  EXPECT_EQ(screen.fgAt(19, 10), 10);

  bool tune = false;
  // Only a tone on channel 1 counts; sound on another channel does not pass for the tune.
  for (const Tone& tone : rig.fe.tones()) tune = tune || tone.channel == 1;
  EXPECT_TRUE(tune);
}

TEST(TitleScreen, QuitQuestionLeavesOnlyOnYes) {
  // The keys to press in order, and the result expected from showTitleScreen.
  struct Case {
    std::vector<const char*> keys;
    bool goesOn;
  };
  const Case cases[] = {
      {{"a"}, true},       {{"up"}, true},     {{"f1"}, true},      {{"q", "n"}, true},
      {{"q", "up"}, true}, {{"q", "q"}, true}, {{"q", "y"}, false}, {{"shift+q", "shift+y"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size() == 1 ? c.keys[0] : std::string(c.keys[0]) + " " + c.keys[1]);
    Rig rig;
    double t = 0.5;
    // The time moves on before each key, so the first comes at 1.0 and the second at 1.5.
    for (const char* key : c.keys) rig.fe.keyAt(t += 0.5, key);
    rig.fe.stopAt(100);
    ASSERT_NO_THROW(EXPECT_EQ(showTitleScreen(rig.game), c.goesOn));
    if (c.keys.size() == 2) {
      // Only the cases with two keys reach the question, which starts in column 30.
      EXPECT_EQ(trimRight(rig.row(10)), std::string(29, ' ') + "Really quit? (Y/N)");
      EXPECT_EQ(trimRight(rig.row(1)), "");  // the frame was cleared away
      EXPECT_EQ(rig.con.screen().fgAt(10, 30), 15);
      EXPECT_EQ(rig.con.screen().bgAt(1, 1), 1);
    }
    EXPECT_EQ(rig.con.readKey(), "");  // every key was read by the screen
  }
}

}  // namespace
}  // namespace q2::test
