/*
 * Turns the console's state into five 64-bit hashes, one per area, so that a mismatch shows which
 * area diverged. hashState writes each group of values into a byte string through Fields, in a
 * fixed order and width, and hashBytes reduces that string to one number. The screen goes through
 * hashScreen instead, which hashes its cells and pixels in place. hashTone is a running hash: its
 * result is handed back as `previous` for the next tone. Changing the order, width or number of
 * the values changes the hashes, so they no longer match ones taken before.
 */
#include "console/state_hash.h"

#include <bit>
#include <cstring>
#include <string>

#include "console/console_impl.h"
#include "console/screen.h"

namespace q2 {

namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kP3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ULL;

// `r` must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr uint64_t rotl(uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// Little-endian whatever the host, so that two machines agree.
uint64_t load64(const unsigned char* p) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    // Starts at the last byte, so that p[0] ends up lowest.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

uint64_t load32(const unsigned char* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
}

uint64_t round(uint64_t acc, uint64_t input) {
  return rotl(acc + input * kP2, 31) * kP1;
}

uint64_t merge(uint64_t acc, uint64_t lane) {
  return (acc ^ round(0, lane)) * kP1 + kP4;
}

void putDouble(std::string& out, double value) {
  if (value == 0) value = 0;  // -0 and 0 are one moment
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

}  // namespace

// The steps and constants are those of XXH64. The tail is taken in ever smaller pieces: 47 bytes
// go as one block of 32, one 8, one 4 and three single bytes. With size 0 nothing is read and the
// result depends on the seed alone.
uint64_t hashBytes(const void* data, size_t size, uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  uint64_t h = 0;
  if (size >= 32) {
    // Four independent lanes keep the multiplier busy: about a byte a cycle.
    uint64_t v1 = seed + kP1 + kP2;
    uint64_t v2 = seed + kP2;
    uint64_t v3 = seed;
    uint64_t v4 = seed - kP1;
    for (; end - p >= 32; p += 32) {
      v1 = round(v1, load64(p));
      v2 = round(v2, load64(p + 8));
      v3 = round(v3, load64(p + 16));
      v4 = round(v4, load64(p + 24));
    }
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = merge(merge(merge(merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kP5;
  }
  h += static_cast<uint64_t>(size);
  for (; end - p >= 8; p += 8) h = rotl(h ^ round(0, load64(p)), 27) * kP1 + kP4;
  if (end - p >= 4) {
    h = rotl(h ^ (load32(p) * kP1), 23) * kP2 + kP3;
    p += 4;
  }
  for (; p < end; ++p) h = rotl(h ^ (*p * kP5), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

uint64_t StateHash::combined() const {
  const uint64_t parts[5] = {screen, console, speaker, files, random};
  unsigned char bytes[40];
  for (int i = 0; i < 5; ++i) {
    for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<unsigned char>(parts[i] >> (8 * b));
  }
  return hashBytes(bytes, sizeof bytes);
}

uint64_t hashScreen(const Screen& s) {
  const int fields[] = {
      static_cast<int>(s.display_), s.mode_,      s.cols_, s.rows_, s.row_, s.col_, s.fg_, s.bg_,
      s.cursorVisible_ ? 1 : 0,     s.cgaPalette_};
  std::string head;
  for (const int f : fields) {
    for (int b = 0; b < 4; ++b)
      head.push_back(static_cast<char>(static_cast<uint32_t>(f) >> (8 * b)));
  }
  // Padding inside a cell would be hashed too, and its bytes need not agree between equal screens.
  static_assert(sizeof(Screen::Cell) == 3, "cells hash as their three bytes");
  // Each hash seeds the next, so one number covers all three pieces and their order. The head
  // holds the columns and rows, which tell apart screens with the same cells in another shape.
  uint64_t h = hashBytes(head);
  h = hashBytes(s.cells_.data(), s.cells_.size() * sizeof(Screen::Cell), h);
  return hashBytes(s.pixels_.data(), s.pixels_.size(), h);
}

uint64_t hashTone(uint64_t previous, const Tone& tone) {
  std::string bytes;
  putDouble(bytes, tone.start);
  putDouble(bytes, tone.duration);
  putDouble(bytes, tone.hertz);
  bytes.push_back(static_cast<char>(tone.channel));
  return hashBytes(bytes, previous);
}

namespace {

// Fields in a fixed little-endian form, for the state hash.
struct Fields {
  std::string bytes;
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  // Goes through uint32_t so that the upper half is zero: -1 is written as 0xFFFFFFFF, not
  // sign-extended.
  void i32(int v) { u64(static_cast<uint32_t>(v)); }
  void f64(double v) {
    if (v == 0) v = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  // The length goes first so that neighbouring texts can't run together: "ab", "c" differs from
  // "a", "bc".
  void text(std::string_view s) {
    u64(s.size());
    bytes.append(s);
  }
};

}  // namespace

StateHash hashState(const Console& console) {
  const Console::Impl& c = *console.impl_;
  StateHash h;
  h.screen = hashScreen(console.screen_);

  Fields f;
  f.i32(c.keys.flags);
  f.f64(c.clock);
  f.f64(c.clockAtStart);
  f.i32(static_cast<int>(c.options.display));
  // Bit 32 marks that a seed is set: a seed of 0 gives 0x100000000, no seed gives 0.
  f.u64(c.options.fixedSeed ? 0x100000000ULL | *c.options.fixedSeed : 0);
  for (int n = kFirstTrap; n <= kLastTrap; ++n) {
    const KeyTrap& t = c.keys.traps[n];
    // The state has the low four bits and must stay below 16, or it would run into the flags above
    // it. State 1 with a pending event and a handler gives 1 + 16 + 128 = 145. Of the handler only
    // its presence counts.
    f.i32(static_cast<int>(t.state) | t.pending << 4 | t.running << 5 | t.changedWhileRunning << 6 |
          (t.handler ? 1 << 7 : 0));
    f.i32(t.flags);
    f.i32(t.scanCode);
  }
  const TimerTrap& timer = c.keys.timer;
  f.i32(static_cast<int>(timer.state) | timer.pending << 4 | timer.running << 5 |
        timer.changedWhileRunning << 6 | (timer.handler ? 1 << 7 : 0));
  f.f64(timer.period);
  f.f64(timer.nextDue);
  f.i32(c.keys.bufferCount);
  for (int i = 0; i < c.keys.bufferCount; ++i) {
    // Read from the head round the ring, so the same waiting keys hash alike wherever in the
    // buffer they lie.
    const BufferedKey& key = c.keys.buffer[(c.keys.bufferHead + i) % kKeyBufferSize];
    f.text(std::string_view(key.bytes, key.size));
  }
  h.console = hashBytes(f.bytes);

  Fields s;
  s.f64(c.speaker.end());
  s.i32(c.music.tempo);
  s.i32(c.music.octave);
  s.i32(c.music.length);
  s.i32(static_cast<int>(c.music.articulation));
  s.i32(c.music.background);
  s.u64(c.toneHash);
  h.speaker = hashBytes(s.bytes);

  Fields files;
  // The hash depends on the order in which `files` is walked, so that order must be the same in
  // both runs.
  for (const auto& [name, seen] : c.files) {
    files.text(name);
    files.i32(static_cast<int>(seen.result));
    files.text(seen.bytes);
  }
  h.files = hashBytes(files.bytes);

  Fields r;
  r.u64(c.rng.state_);
  r.u64(c.rng.inc_);
  h.random = hashBytes(r.bytes);
  return h;
}

}  // namespace q2
