#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maze_rig.h"

namespace q2::test {
namespace {

// A 5 x 4 maze at difficulty 1's origin (71, 11): cell (x, y) has its corner at (8x + 71, 8y + 11).
struct DrawRig : MazeRig {
  DrawRig() {
    useSize(5, 4, 10, 3);
    game.mazeOriginX = 71;
    game.mazeOriginY = 11;
    closedGrid(1, 2, kLeft);
    con.clearScreen();
    blank = pixel(0, 0);
  }
  int pixel(int x, int y) const { return con.screen().pixel(x, y); }
  static int px(int x) { return 8 * x + 71; }
  static int py(int y) { return 8 * y + 11; }
  void draw(int x, int y) { drawCell(game, game.maze(x, y), x, y, game.wallColor); }
  int blank = 0;
};

TEST(DrawCell, ClosedCellIsASquareOutlineAndLeavesItsInsideAlone) {
  DrawRig r;
  r.draw(2, 2);
  const int x0 = DrawRig::px(2);
  const int y0 = DrawRig::py(2);
  for (int y = y0 - 1; y <= y0 + 9; ++y) {
    for (int x = x0 - 1; x <= x0 + 9; ++x) {
      const bool outline = (x >= x0 && x <= x0 + 8 && y >= y0 && y <= y0 + 8) &&
                           (x == x0 || x == x0 + 8 || y == y0 || y == y0 + 8);
      EXPECT_EQ(r.pixel(x, y), outline ? r.game.wallColor : r.blank) << x << "," << y;
    }
  }
}

struct SideCase {
  int dir;
  int fixedX, fixedY;  // offsets from the cell's corner of the side's line; -1 where it runs
};

class OpenSide : public ::testing::TestWithParam<SideCase> {};

// An opened side keeps its two corner posts and erases only its 7 middle pixels.
TEST_P(OpenSide, ErasesOnlyTheMiddle) {
  const SideCase& c = GetParam();
  DrawRig r;
  r.draw(2, 2);
  setWall(r.game, 2, 2, c.dir, 0);
  r.draw(2, 2);
  for (int i = 0; i <= 8; ++i) {
    const int x = DrawRig::px(2) + (c.fixedX < 0 ? i : c.fixedX);
    const int y = DrawRig::py(2) + (c.fixedY < 0 ? i : c.fixedY);
    const int want = (i == 0 || i == 8) ? r.game.wallColor : r.game.backgroundColor;
    EXPECT_EQ(r.pixel(x, y), want) << "pixel " << i << " of side " << c.dir;
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, OpenSide,
                         ::testing::Values(SideCase{kUp, -1, 0}, SideCase{kDown, -1, 8},
                                           SideCase{kLeft, 0, -1}, SideCase{kRight, 8, -1}));

struct PostCase {
  const char* name;
  int exitX, exitY;
  std::vector<std::array<int, 2>> posts;  // offsets from the exit cell's corner
};

class ExitPosts : public ::testing::TestWithParam<PostCase> {};

TEST_P(ExitPosts, StandAcrossTheOpenedSide) {
  const PostCase& c = GetParam();
  DrawRig r;
  r.game.exitX = static_cast<int16_t>(c.exitX);
  r.game.exitY = static_cast<int16_t>(c.exitY);
  drawExitMarker(r.game);
  std::vector<std::array<int, 2>> lit;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (r.pixel(x, y) == 12) lit.push_back({x - DrawRig::px(c.exitX), y - DrawRig::py(c.exitY)});
    }
  }
  std::vector<std::array<int, 2>> want = c.posts;
  std::sort(want.begin(), want.end(),
            [](auto a, auto b) { return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0]; });
  EXPECT_EQ(lit, want);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, ExitPosts,
    ::testing::Values(
        // The bottom row wins over the right column in the corner.
        PostCase{"bottomCorner",
                 5,
                 4,
                 {{0, 7}, {0, 8}, {0, 9}, {0, 10}, {8, 7}, {8, 8}, {8, 9}, {8, 10}}},
        PostCase{"top", 3, 1, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {8, -2}, {8, -1}, {8, 0}, {8, 1}}},
        PostCase{"right", 5, 2, {{7, 0}, {8, 0}, {9, 0}, {10, 0}, {7, 8}, {8, 8}, {9, 8}, {10, 8}}},
        PostCase{
            "left", 1, 3, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {-2, 8}, {-1, 8}, {0, 8}, {1, 8}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Hidden mazes show only the border ring, every side of each ring cell, and the entrance gap.
TEST(DrawMaze, HiddenShowsTheRingOnly) {
  DrawRig r;
  r.game.visibleMazes = kFalse;
  drawMaze(r.game);
  auto mid = [&](int x, int y, int dir) {
    const int x0 = DrawRig::px(x);
    const int y0 = DrawRig::py(y);
    switch (dir) {
      case kUp:
        return r.pixel(x0 + 4, y0);
      case kDown:
        return r.pixel(x0 + 4, y0 + 8);
      case kLeft:
        return r.pixel(x0, y0 + 4);
      default:
        return r.pixel(x0 + 8, y0 + 4);
    }
  };
  const int wall = r.game.wallColor;
  EXPECT_EQ(mid(3, 1, kUp), wall);
  EXPECT_EQ(mid(3, 1, kDown), wall);                    // ring to interior
  EXPECT_EQ(mid(5, 2, kLeft), wall);                    // ring to interior
  EXPECT_EQ(mid(2, 4, kRight), wall);                   // along the ring
  EXPECT_EQ(mid(1, 2, kLeft), r.game.backgroundColor);  // the entrance
  EXPECT_EQ(mid(3, 2, kRight), r.blank);                // between two interior cells
  EXPECT_EQ(mid(2, 3, kDown), wall);                    // (2,4) is on the ring
  EXPECT_EQ(mid(3, 3, kUp), r.blank);                   // (3,2)-(3,3): both interior
}

TEST(RevealAround, AtACornerDrawsTheCellAndItsTwoNeighbours) {
  DrawRig r;
  revealAround(r.game, 1, 1);
  auto drawnAlone = [&](int x, int y) {  // the side of (x, y) that no other cell shares
    return r.pixel(DrawRig::px(x) + 4, DrawRig::py(y) + 8) == r.game.wallColor ||
           r.pixel(DrawRig::px(x) + 8, DrawRig::py(y) + 4) == r.game.wallColor;
  };
  EXPECT_TRUE(drawnAlone(1, 1));
  EXPECT_EQ(r.pixel(DrawRig::px(2) + 8, DrawRig::py(1) + 4), r.game.wallColor);  // (2,1)
  EXPECT_EQ(r.pixel(DrawRig::px(1) + 4, DrawRig::py(2) + 8), r.game.wallColor);  // (1,2)
  EXPECT_EQ(r.pixel(DrawRig::px(2) + 8, DrawRig::py(2) + 4), r.blank);           // (2,2) not drawn
  EXPECT_EQ(r.pixel(DrawRig::px(2) + 4, DrawRig::py(2) + 8), r.blank);
  for (int y = 0; y < 200; ++y) {  // nothing left of or above the maze
    for (int x = 0; x < 320; ++x) {
      if (x < DrawRig::px(1) || y < DrawRig::py(1)) {
        ASSERT_EQ(r.pixel(x, y), r.blank) << x << "," << y;
      }
    }
  }
}

TEST(RevealAround, OutsideTheMazeDrawsNothing) {
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 2}, {6, 2}, {3, 0}, {3, 5}}) {
    DrawRig r;
    const auto before = r.pixels();
    revealAround(r.game, x, y);
    EXPECT_EQ(r.pixels(), before) << x << "," << y;
  }
}

}  // namespace
}  // namespace q2::test
