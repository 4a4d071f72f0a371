// The speaker's two timelines: sound effects and music, each a queue of tones on the console
// clock. Both stay bounded so that the sound never lags the picture.
#pragma once

#include <optional>

#include "console/frontend.h"

namespace q2 {

class Speaker {
 public:
  static constexpr double kEffectsAhead = 0.1;  // seconds an effect may wait for earlier ones
  static constexpr double kMusicAhead = 1.0;    // seconds background music may wait

  // An effect tone of `seconds` at `hertz`, queued after the effects already sounding; nothing
  // when it is inaudible or would start too late.
  std::optional<Tone> effect(double now, double hertz, double seconds);

  double musicStart(double now) const { return now > musicEnd_ ? now : musicEnd_; }
  // False when background music starting at `start` would wait too long to be queued.
  static bool musicFits(double now, double start, bool background) {
    return !background || start <= now + kMusicAhead;
  }
  void setMusicEnd(double end) { musicEnd_ = end; }
  double musicEnd() const { return musicEnd_; }
  double effectsEnd() const { return effectsEnd_; }

 private:
  double effectsEnd_ = 0;
  double musicEnd_ = 0;
};

}  // namespace q2
