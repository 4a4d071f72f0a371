// The game's random source: PCG32, reseeded deterministically from a number.
#pragma once

#include <cstdint>

namespace q2 {

class Console;
struct StateHash;

class RandomSource {
 public:
  RandomSource() { seed(0.0); }
  void seed(double seed);
  uint32_t next();
  // Uniform in [0, 1), 24 bits so that every value is exact in a float.
  float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }

 private:
  friend StateHash hashState(const Console& console);
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};

}  // namespace q2
