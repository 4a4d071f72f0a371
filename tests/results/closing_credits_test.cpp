/*
 * Runs the closing credits on a headless console and checks what they draw and how they end. The
 * layout test breaks off the key wait with stopAt, so the finished screen can still be read. The
 * other tests queue a key with keyAt and expect a normal return.
 */
#include <gtest/gtest.h>

#include <string>

#include "results/results.h"
#include "results_test_support.h"

namespace q2 {
namespace {

using testing_support::rowText;
using testing_support::textAt;

TEST(ClosingCredits, LinesSitCentredInsideTheFrameInTheirColours) {
  HeadlessFrontend fe;
  Console con(fe);
  Game game(con);
  fe.stopAt(1);  // ends the run at the key wait, with the screen still showing
  EXPECT_THROW(showClosingCredits(game), QuitRequest);

  // Indexed by screen row, with 0 for a row that must be blank; entries 0 and 1 are never read.
  const int colorOfRow[26] = {0,  0,  0,  0,  0,  14, 14, 14, 14, 14, 0, 10, 10,
                              10, 10, 10, 10, 10, 13, 13, 0,  15, 15, 0, 10, 0};
  for (int row = 2; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(con.screen().charAt(row, 2), 186);
    EXPECT_EQ(con.screen().charAt(row, 79), 186);
    const std::string inside = textAt(con, row, 3, 76);
    const size_t first = inside.find_first_not_of(' ');
    // Rows 15 and 17 are gaps within the block of colour 10, blank despite their entries.
    if (colorOfRow[row] == 0 || row == 15 || row == 17) {
      EXPECT_EQ(first, std::string::npos) << inside;
      continue;
    }
    ASSERT_NE(first, std::string::npos) << "no credits line";
    const size_t length = inside.find_last_not_of(' ') - first + 1;
    EXPECT_LE(length, 74u);
    // The text read starts at column 3, hence the + 3. A line of 21 characters must start at
    // column (80 - 21) / 2 + 1 = 30.
    EXPECT_EQ(first + 3, (80 - length) / 2 + 1) << inside;
    EXPECT_EQ(con.screen().fgAt(row, static_cast<int>(first) + 3), colorOfRow[row]);
  }
  EXPECT_NE(rowText(con, 1).find("Quorv-2"), std::string::npos);
}

TEST(ClosingCredits, AnyKeyEndsTheScreen) {
  const char* const keys[] = {"space", "f1", "up"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    HeadlessFrontend fe;
    Console con(fe);
    Game game(con);
    fe.keyAt(0.5, key);
    showClosingCredits(game);  // a key not taken would leave the run to end in a wait
    // The title row is empty again after the return.
    EXPECT_EQ(rowText(con, 1), "");
  }
}

TEST(ClosingCredits, AKeyPressedBeforeTheWaitEndsItAtOnce) {
  HeadlessFrontend fe;
  Console con(fe);
  Game game(con);
  fe.keyAt(0, "x");
  // Takes the key in before the credits start.
  con.idle();
  showClosingCredits(game);
  EXPECT_LT(con.now(), 0.1);
}

}  // namespace
}  // namespace q2
