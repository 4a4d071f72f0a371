// Sharp bilinear scaling on the CPU, for renderers that would otherwise do it in two passes
// through a large intermediate texture: each output pixel is the linear sample of the picture
// blown up by nearest neighbour to the next whole multiple, so the pixels stay crisp and only the
// seams between them are blended. Header-only and free of SDL so that it is tested on its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace q2 {

class SharpScaler {
 public:
  // Output `outW` x `outH` from a picture of `inW` x `inH`; tables are rebuilt only on a change.
  void resize(int inW, int inH, int outW, int outH) {
    if (inW == inW_ && inH == inH_ && outW == outW_ && outH == outH_) return;
    inW_ = inW;
    inH_ = inH;
    outW_ = outW;
    outH_ = outH;
    axis(inW, outW, xs_);
    axis(inH, outH, ys_);
    xCopy_ = inW == outW;
    xPlain_ = true;
    for (int x = 0; x < outW; ++x) {
      xCopy_ = xCopy_ && xs_[x].w == 0 && xs_[x].a == x;
      xPlain_ = xPlain_ && xs_[x].w == 0;
    }
    rowA_.assign(outW, 0);
    rowB_.assign(outW, 0);
  }

  // `in` holds inW x inH pixels (0xAARRGGBB, rows packed); `out` has `pitch` pixels per row.
  void scale(const uint32_t* in, uint32_t* out, int pitch) { scale(in, out, pitch, 0, outH_); }

  // Output rows [first, end) only.
  void scale(const uint32_t* in, uint32_t* out, int pitch, int first, int end) {
    int cachedA = -1;
    int cachedB = -1;
    for (int y = std::max(0, first); y < std::min(end, outH_); ++y) {
      const Tap& ty = ys_[y];
      uint32_t* dst = out + static_cast<size_t>(y) * pitch;
      if (cachedA != ty.a) {
        if (cachedB == ty.a) {
          rowA_.swap(rowB_);
          std::swap(cachedA, cachedB);
        } else {
          horizontal(in + static_cast<size_t>(ty.a) * inW_, rowA_.data());
          cachedA = ty.a;
        }
      }
      if (ty.w == 0) {
        std::copy(rowA_.begin(), rowA_.end(), dst);
        continue;
      }
      if (cachedB != ty.b) {
        horizontal(in + static_cast<size_t>(ty.b) * inW_, rowB_.data());
        cachedB = ty.b;
      }
      for (int x = 0; x < outW_; ++x) dst[x] = lerp(rowA_[x], rowB_[x], ty.w);
    }
  }

  // The output rows [first, end) that read any of the picture's rows srcFirst to srcLast.
  void rowsReading(int srcFirst, int srcLast, int& first, int& end) const {
    first = outH_;
    end = 0;
    for (int y = 0; y < outH_; ++y) {
      const Tap& t = ys_[y];
      const bool a = t.a >= srcFirst && t.a <= srcLast;
      const bool b = t.w != 0 && t.b >= srcFirst && t.b <= srcLast;
      if (a || b) {
        first = std::min(first, y);
        end = y + 1;
      }
    }
    if (end == 0) first = 0;
  }

  static uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0 || a == b) return a;
    const uint32_t v = 256 - w;
    const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
  }

 private:
  struct Tap {
    int a = 0;       // source pixel
    int b = 0;       // its neighbour across a seam
    uint32_t w = 0;  // weight of b, 0-256
  };

  static void axis(int in, int out, std::vector<Tap>& taps) {
    taps.assign(std::max(0, out), Tap{});
    if (in <= 0 || out <= 0) return;
    const int k = std::max(1, (out + in - 1) / in);
    const double big = static_cast<double>(in) * k;
    for (int i = 0; i < out; ++i) {
      const double p = std::clamp((i + 0.5) * big / out - 0.5, 0.0, big - 1);
      const int i0 = static_cast<int>(std::floor(p));
      const int i1 = std::min(i0 + 1, static_cast<int>(big) - 1);
      Tap& t = taps[i];
      t.a = i0 / k;
      t.b = i1 / k;
      t.w = t.a == t.b ? 0 : static_cast<uint32_t>(std::lround((p - i0) * 256));
      if (t.w == 256) {
        t.a = t.b;
        t.w = 0;
      }
    }
  }

  void horizontal(const uint32_t* src, uint32_t* dst) const {
    if (xCopy_) {
      std::copy(src, src + outW_, dst);
      return;
    }
    if (xPlain_) {
      for (int x = 0; x < outW_; ++x) dst[x] = src[xs_[x].a];
      return;
    }
    for (int x = 0; x < outW_; ++x) {
      const Tap& t = xs_[x];
      dst[x] = lerp(src[t.a], src[t.b], t.w);
    }
  }

  int inW_ = -1;
  int inH_ = -1;
  int outW_ = -1;
  int outH_ = -1;
  bool xCopy_ = false;   // the rows keep their width
  bool xPlain_ = false;  // the rows widen by whole multiples
  std::vector<Tap> xs_;
  std::vector<Tap> ys_;
  std::vector<uint32_t> rowA_;
  std::vector<uint32_t> rowB_;
};

}  // namespace q2
