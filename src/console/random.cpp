/*
 * Turns one double into a repeatable stream of 32-bit numbers: seed() mixes its bits into state
 * and increment, and next() advances the state and scrambles the old one.
 */
#include "console/random.h"

#include <cstring>

namespace q2 {

namespace {

uint64_t splitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

void RandomSource::seed(double seed) {
  // -0.0 and 0.0 are one seed.
  const double value = seed == 0.0 ? 0.0 : seed;
  uint64_t x = 0;
  std::memcpy(&x, &value, sizeof x);
  // PCG needs an odd increment for its full period.
  inc_ = (splitMix(x) << 1) | 1;
  state_ = 0;
  next();
  state_ += splitMix(x);
  next();
}

uint32_t RandomSource::next() {
  const uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + inc_;
  const auto xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
  const auto rot = static_cast<uint32_t>(old >> 59);
  // The mask keeps the left shift below 32 when rot is 0.
  return (xorShifted >> rot) | (xorShifted << ((32 - rot) & 31));
}

}  // namespace q2
