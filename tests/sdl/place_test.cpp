#include <gtest/gtest.h>

#include <vector>

#include "console/sdl/sdl_place.h"

namespace q2 {
namespace {

bool same(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A frame of 1 px borders and a 20 px title bar, as openbox draws it, on a 1280 x 1024 display.
TEST(WindowPlace, ASavedPlaceIsFittedToTheDisplay) {
  const Decorations d{20, 1, 5, 1};
  const Rect screen{0, 0, 1280, 1024};
  const struct {
    const char* what;
    Rect want;
    Rect fitted;
  } cases[] = {
      {"fits: unchanged", {202, 190, 640, 480}, {202, 190, 640, 480}},
      {"off the right edge: moved back", {1000, 100, 640, 480}, {638, 100, 640, 480}},
      {"above the top: title bar brought down", {50, -300, 640, 480}, {50, 0, 640, 480}},
      {"larger than the display: shrunk, whole frame on it",
       {2600, 100, 2400, 1800},
       {0, 0, 1278, 999}},
      {"never below the smallest size", {10, 10, 20, 20}, {10, 10, 64, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect fit = fitWindow(c.want, d, screen, 64);
    EXPECT_TRUE(same(fit, c.fitted)) << fit.x << "," << fit.y << " " << fit.w << "x" << fit.h;
  }
  // A panel along the top: the usable area starts below it, and the title bar with it.
  const Rect belowPanel = fitWindow({100, 0, 2400, 1800}, d, {0, 40, 1280, 984}, 64);
  EXPECT_TRUE(same(belowPanel, {0, 40, 1278, 959}))
      << belowPanel.x << "," << belowPanel.y << " " << belowPanel.w << "x" << belowPanel.h;
  // A display too small for even the smallest window keeps the title bar on it.
  const Rect tiny = fitWindow({300, 300, 640, 480}, d, {0, 0, 50, 50}, 64);
  EXPECT_EQ(tiny.x, 0);
  EXPECT_EQ(tiny.y, 0);
}

TEST(WindowPlace, TheDisplayIsTheOneTheFrameCoversMost) {
  const std::vector<Rect> displays{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  EXPECT_EQ(displayUnder({100, 100, 640, 480}, displays), 0);
  EXPECT_EQ(displayUnder({1000, 100, 640, 480}, displays), 1)
      << "280 px on the first, 360 on the second";
  EXPECT_EQ(displayUnder({1100, 100, 640, 480}, displays), 1);
  EXPECT_EQ(displayUnder({3300, 100, 640, 480}, displays), -1) << "on none";
  EXPECT_EQ(displayUnder({0, 0, 640, 480}, {}), -1);
}

}  // namespace
}  // namespace q2
