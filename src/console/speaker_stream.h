// The PC speaker as an audio stream: tones on the console's clock, one at a time, rendered as
// band-limited square waves, filled in by the audio device's callback. Shared by the window and
// the page, so that both sound the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "console/frontend.h"

namespace q2 {

class SpeakerStream {
 public:
  explicit SpeakerStream(int sampleRate = 44100, float volume = 0.2f);

  // `now` is the console clock at the call. The first tone after a silence anchors the console
  // clock to the stream, so that it sounds at once; later tones keep their distances to it.
  void add(const Tone& tone, double now);
  // Takes back the tones that start at or after `from` (console clock), sounding or not, and
  // ends there the one before when it lasts past `from`.
  void withdraw(double from);
  // Called from the audio thread.
  void render(float* out, int count);
  // True when no tone waits or sounds.
  bool silent();
  // The player's volume, 0 (silent) to 1; the tones keep their timing while silent.
  void setLevel(float level) { level_.store(level, std::memory_order_relaxed); }

 private:
  int64_t sampleAt(double time) const;

  const int sampleRate_;
  const float volume_;
  const double rampStep_;
  std::mutex mutex_;
  std::deque<Tone> queue_;  // in order of their start
  bool anchored_ = false;
  double anchorTime_ = 0;
  int64_t anchorSample_ = 0;
  int64_t position_ = 0;  // samples rendered so far
  double phase_ = 0;
  double hertz_ = 0;
  double gain_ = 0;
  std::atomic<float> level_{1};
};

}  // namespace q2
