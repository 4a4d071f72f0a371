#include "console/sdl/sharp_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace q2 {
namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlue = 0xFF0000AAu;
constexpr uint32_t kRed = 0xFFAA0000u;

std::vector<uint32_t> scaled(const std::vector<uint32_t>& in, int inW, int inH, int outW, int outH,
                             int pitch = 0) {
  if (pitch == 0) pitch = outW;
  SharpScaler s;
  s.resize(inW, inH, outW, outH);
  std::vector<uint32_t> out(static_cast<size_t>(pitch) * outH, 0x12345678u);
  s.scale(in.data(), out.data(), pitch);
  return out;
}

TEST(SharpScale, WholeMultiplesRepeatPixelsWithoutBlending) {
  const std::vector<uint32_t> in = {kBlack, kWhite, kBlue, kRed};  // 2 x 2
  const struct { int w, h; } sizes[] = {{2, 2}, {4, 4}, {6, 2}, {2, 6}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    const auto out = scaled(in, 2, 2, size.w, size.h);
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        EXPECT_EQ(out[y * size.w + x], in[(y * 2 / size.h) * 2 + x * 2 / size.w]) << x << "," << y;
      }
    }
  }
}

TEST(SharpScale, BlendsOnlyAtTheSeamBetweenPixels) {
  // Two rows shown on three: the middle row is where the doubled rows meet, half and half.
  EXPECT_EQ(scaled({kBlack, kWhite}, 1, 2, 1, 3),
            (std::vector<uint32_t>{kBlack, 0xFF7F7F7Fu, kWhite}));
  // 200 rows on 480 (tripled to 600, then sampled): two crisp rows, a seam, a crisp row.
  std::vector<uint32_t> stripes(200);
  for (int y = 0; y < 200; ++y) stripes[y] = y % 2 ? kWhite : kBlack;
  const auto out = scaled(stripes, 1, 200, 1, 480);
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 4),
            (std::vector<uint32_t>{kBlack, kBlack, 0xFF9F9F9Fu, kWhite}));
  EXPECT_EQ(out.back(), kWhite);
}

TEST(SharpScale, AnySizeStaysInsideThePictureAndTheRowPitch) {
  const struct {
    int inW, inH, outW, outH, pitch;
  } cases[] = {
      {320, 200, 640, 480, 640}, {640, 400, 640, 480, 700}, {320, 200, 1366, 768, 1366},
      {640, 400, 1, 1, 1},       {320, 200, 317, 199, 320}, {640, 400, 3, 1000, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " -> " << c.outW << "x" << c.outH);
    const std::vector<uint32_t> in(static_cast<size_t>(c.inW) * c.inH, kBlue);
    const auto out = scaled(in, c.inW, c.inH, c.outW, c.outH, c.pitch);
    for (int y = 0; y < c.outH; ++y) {
      for (int x = 0; x < c.pitch; ++x) {
        const uint32_t want = x < c.outW ? kBlue : 0x12345678u;
        ASSERT_EQ(out[static_cast<size_t>(y) * c.pitch + x], want) << x << "," << y;
      }
    }
  }
}

TEST(SharpScale, LerpWeighsEachChannel) {
  EXPECT_EQ(SharpScaler::lerp(kBlack, kWhite, 0), kBlack);
  EXPECT_EQ(SharpScaler::lerp(kBlack, kWhite, 256), kWhite);
  EXPECT_EQ(SharpScaler::lerp(0xFF204060u, 0xFF6080A0u, 64), 0xFF305070u);
  EXPECT_EQ(SharpScaler::lerp(kBlue, kRed, 128), 0xFF550055u);
}

// The window sends only the rows that changed: scaling just the output rows that read the
// changed picture rows must leave the same image as scaling the whole new picture.
TEST(SharpScale, RescalingTheRowsThatReadChangedRowsEqualsAWholeRescale) {
  const struct {
    int inW, inH, outW, outH, first, last;
  } cases[] = {
      {640, 400, 640, 480, 0, 0},       // text mode in the default window: a typed character
      {640, 400, 800, 600, 200, 215},   // a text row in a larger window
      {320, 200, 640, 480, 1, 8},       // the countdown on the status line
      {320, 200, 1000, 750, 199, 199},  // the last row, blended with its neighbour
      {320, 200, 300, 225, 57, 120},    // a window smaller than the picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " -> " << c.outW << "x" << c.outH
                                    << ", rows " << c.first << "-" << c.last);
    std::vector<uint32_t> before(static_cast<size_t>(c.inW) * c.inH);
    for (size_t i = 0; i < before.size(); ++i)
      before[i] = 0xFF000000u | static_cast<uint32_t>((i * 2654435761u) >> 8);
    std::vector<uint32_t> after = before;
    for (int y = c.first; y <= c.last; ++y) {
      for (int x = 0; x < c.inW; x += 3) after[static_cast<size_t>(y) * c.inW + x] ^= 0x00FFFFFFu;
    }
    SharpScaler s;
    s.resize(c.inW, c.inH, c.outW, c.outH);
    std::vector<uint32_t> shown(static_cast<size_t>(c.outW) * c.outH);
    s.scale(before.data(), shown.data(), c.outW);
    int first = 0;
    int end = 0;
    s.rowsReading(c.first, c.last, first, end);
    ASSERT_LT(first, end);
    s.scale(after.data(), shown.data(), c.outW, first, end);
    EXPECT_EQ(shown, scaled(after, c.inW, c.inH, c.outW, c.outH));
  }
}

}  // namespace
}  // namespace q2
