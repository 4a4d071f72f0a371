#include "console/sdl/sdl_picture.h"

#include <gtest/gtest.h>

namespace q2 {
namespace {

TEST(SdlPicture, ThePictureKeepsFourByThreeSharpOrInWholeMultiples) {
  const struct {
    bool integer;
    int outW, outH;
    Rect want;
  } cases[] = {
      {false, 640, 480, {0, 0, 640, 480}},
      {false, 1000, 600, {100, 0, 800, 600}},     // bars left and right
      {false, 800, 900, {0, 150, 800, 600}},      // bars above and below
      {true, 1000, 700, {180, 110, 640, 480}},    // twice 320 x 240 fits, three times does not
      {true, 2880, 1800, {320, 60, 2240, 1680}},  // a high-DPI drawable: its real pixels count
      {true, 300, 200, {17, 0, 266, 200}},        // smaller than one multiple: plain 4:3
      {false, 0, 480, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.integer ? "integer " : "sharp ") << c.outW << "x" << c.outH);
    const Rect r = c.integer ? integerPictureRect(c.outW, c.outH) : pictureRect(c.outW, c.outH);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

}  // namespace
}  // namespace q2
