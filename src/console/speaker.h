// The PC speaker's one voice: a single queue of tones on the console clock. Effects and the notes
// of tunes take turns in the order they are asked for, as the speaker's background buffer plays
// them, so nothing silences anything else. The queue is bounded in time rather than in notes, so
// that a flood of clicks never makes the sound lag the picture: it drops late clicks where the
// machine would have stalled the program.
#pragma once

#include <optional>
#include <vector>

#include "console/frontend.h"
#include "console/music.h"

namespace q2 {

class Speaker {
 public:
  // An effect that would start more than this after it is asked for is dropped. Long enough for
  // the longest run of sounds a round asks for at one moment: a monster's step, the catch tune
  // and the two clicks of the caught marker (0.37 s).
  static constexpr double kLateness = 0.4;
  // A background tune that would start later than this is dropped whole. Long enough for a tune
  // to wait for a full queue of effects (a catch in a crowded round) or for one catch tune ahead
  // of it (a player caught by two monsters at once).
  static constexpr double kMusicAhead = 0.5;

  // An effect tone of `seconds` at `hertz`, queued after everything already queued; nothing when
  // it is inaudible or would start too late.
  std::optional<Tone> effect(double now, double hertz, double seconds);

  // Queues the notes of a tune after everything already queued and appends their tones (rests
  // take their time but give none). False, with nothing queued, when a background tune would
  // start too late; a foreground tune is always queued, since the program waits for it.
  bool tune(double now, const std::vector<MusicNote>& notes, bool background,
            std::vector<Tone>& tones);

  // When everything queued so far has been played.
  double end() const { return end_; }

 private:
  double startAt(double now) const { return now > end_ ? now : end_; }

  double end_ = 0;
};

}  // namespace q2
