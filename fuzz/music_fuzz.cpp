// Music strings: whatever the text, the state stays in range and every note is a real tone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view music(reinterpret_cast<const char*>(data), size);
  q2::MusicState state;
  std::vector<q2::MusicNote> notes;
  q2::parseMusic(music, state, notes);
  q2::parseMusic(music, state, notes);  // the state carried over
  if (state.tempo < 32 || state.tempo > 255) std::abort();
  if (state.octave < 0 || state.octave > 6) std::abort();
  if (state.length < 1 || state.length > 64) std::abort();
  for (const q2::MusicNote& note : notes) {
    if (!std::isfinite(note.hertz) || note.hertz < 0) std::abort();
    if (!std::isfinite(note.duration) || note.duration <= 0) std::abort();
    if (!std::isfinite(note.sounding) || note.sounding < 0 || note.sounding > note.duration) {
      std::abort();
    }
  }
  return 0;
}
