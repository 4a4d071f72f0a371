// A fingerprint of everything the game can observe of the emulated PC: two runs that agree on it
// at a moment agree on all that follows from the same inputs. A replay compares it with the one
// recorded; two machines playing one game can exchange it. Cheap enough to take every second
// (a few microseconds: one pass over the screen's bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/frontend.h"

namespace q2 {

class Console;
class Screen;

struct StateHash {
  uint64_t screen = 0;   // the mode, colours, cursor, text cells and pixels
  uint64_t console = 0;  // keyboard flags and buffer, traps, timer, the clock
  uint64_t speaker = 0;  // the speaker's queue, the tune state and every tone given so far
  uint64_t files = 0;    // each file as the game last read or wrote it
  uint64_t random = 0;   // the random source
  uint64_t combined() const;
  bool operator==(const StateHash&) const = default;
};

StateHash hashState(const Console& console);

// The pieces, for the console's own use.
uint64_t hashScreen(const Screen& screen);
// The running hash of the tones given to the speaker, with one more.
uint64_t hashTone(uint64_t previous, const Tone& tone);
// A fast non-cryptographic 64-bit hash of bytes, the same on every platform.
uint64_t hashBytes(const void* data, size_t size, uint64_t seed = 0);
inline uint64_t hashBytes(std::string_view bytes, uint64_t seed = 0) {
  return hashBytes(bytes.data(), bytes.size(), seed);
}

}  // namespace q2
