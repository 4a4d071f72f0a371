// The PC speaker's one voice: a single queue of sounds on the console clock. Effects and tunes
// take turns in the order they are asked for, as the speaker's background buffer plays them, so
// nothing silences anything else.
//
// Where the machine would have stalled the program on a full buffer, the queue instead decides
// what gives way, by what each sound is for (the game says so): in a round the monsters' steps
// give way to everything else. Their clicks are dropped when they would start late, and those
// still waiting are taken back when another sound would otherwise wait more than a clock tick for
// them. The players' sounds, the tick, pause, quit, start, catch and finish keep their place and
// are not dropped (unless seconds behind: two held keys could pile up clicks without end); only
// a catch asked for again while its sound still waits or plays (a player standing on a monster's
// cell is caught on every pass) is heard as that one. Sounds outside rounds keep the bounds they
// always had.
#pragma once

#include <deque>
#include <vector>

#include "console/clock.h"
#include "console/frontend.h"
#include "console/music.h"

namespace q2 {

// What a sound is for.
enum class Cue { Other, Start, Tick, Pause, Quit, Player, Catch, Finish, Monster };

class Speaker {
 public:
  // A monster's click, or an effect outside rounds, that would start more than this after it is
  // asked for is dropped.
  static constexpr double kLateness = 0.4;
  // A tune outside rounds that would start later than this in the background is dropped whole.
  static constexpr double kMusicAhead = 0.5;
  // Any other sound of a round that would start later than this is dropped: far more than the
  // catches of a crowded round ever queue.
  static constexpr double kBacklog = 3;
  // No sound but a monster's waits longer than this for monsters' clicks: one clock tick.
  static constexpr double kGiveWay = 1 / kTicksPerSecond;

  // An effect tone of `seconds` at `hertz`, queued after everything already queued; nothing when
  // it is inaudible. Tones go to `out` (none when muted: the sound still takes its time).
  void effect(double now, double hertz, double seconds, Cue cue, ToneSink* out);
  // The notes of a tune, queued after everything already queued (rests take their time but give
  // no tone).
  void tune(double now, const std::vector<MusicNote>& notes, bool background, Cue cue,
            ToneSink* out);

  // When everything queued so far has been played.
  double end() const { return end_; }

 private:
  struct Sound {
    double asked = 0;
    double start = 0;
    double end = 0;
    Cue cue = Cue::Other;
    int channel = Tone::kEffect;
    std::vector<MusicNote> notes;
  };

  void add(double now, Sound sound, double bound, ToneSink* out);
  bool queuedTwin(double now, const Sound& sound) const;
  double startWithoutMonsters(double now) const;
  void takeBackMonsters(double now, ToneSink* out);
  static void place(Sound& sound, double start, ToneSink* out);

  std::deque<Sound> queue_;  // not yet ended, in order
  double end_ = 0;
};

}  // namespace q2
