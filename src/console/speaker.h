// The PC speaker's one voice: a single queue of sounds on the console clock. Effects and tunes
// take turns in the order they are asked for, as the speaker's background buffer plays them, so
// nothing silences anything else.
//
// Where the machine would have stalled the program on a full buffer, the queue instead decides
// what gives way, by what each sound is for (the game says so); only where a sound would
// otherwise start late, so that quiet rounds sound as they always did. In a round the monsters'
// steps give way to everything else: their clicks are dropped when they would start late, and
// those still waiting are taken back when another sound would otherwise wait more than a clock
// tick for them. The round's tunes (catch, finish) give way to the signals (start, tick, pause,
// quit, the players' clicks): a signal that would wait more than a tick for a tune goes ahead of
// its notes still to come, and the tune follows, delayed, every note whole; a long note sounding
// then is parted for it. The signals and tunes are not dropped (unless seconds behind: two held
// keys could pile up clicks without end); only a catch asked for again while its sound still
// waits or plays (a player standing on a monster's cell is caught on every pass) is heard as that
// one. Sounds outside rounds keep the bounds and the order they always had.
#pragma once

#include <deque>
#include <memory>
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
  // A note of a tune sounding when a signal would wait too long for its end is parted for the
  // signal, but never into a part shorter than this (unless the note is): short enough that the
  // four clicks of two players' steps, asked at once behind it, still start within a tick.
  static constexpr double kNotePart = kGiveWay / 4;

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
    bool background = true;
    std::vector<MusicNote> notes;  // those still to play: a held tune's later notes follow apart
    std::shared_ptr<const std::vector<MusicNote>> whole;  // all of them, as asked for
  };

  void add(double now, Sound sound, double bound, ToneSink* out);
  bool queuedTwin(double now, const Sound& sound) const;
  double startWithoutMonsters(double now) const;
  void takeBackMonsters(double now, ToneSink* out);
  std::vector<Sound> holdTunes(double now, bool splitSounding, ToneSink* out);
  void append(Sound& sound, double at, ToneSink* out);
  static void place(Sound& sound, double start, ToneSink* out);

  std::deque<Sound> queue_;  // not yet ended, in order
  double end_ = 0;
};

}  // namespace q2
