#include "console/speaker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace q2 {

namespace {

// A sound that starts at this very moment has not sounded yet.
bool begun(double start, double now) {
  return start < now;
}

bool sameNotes(const std::vector<MusicNote>& a, const std::vector<MusicNote>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const MusicNote& x, const MusicNote& y) {
                      return x.hertz == y.hertz && x.sounding == y.sounding &&
                             x.duration == y.duration;
                    });
}

}  // namespace

void Speaker::effect(double now, double hertz, double seconds, Cue cue, ToneSink* out) {
  if (!(hertz >= 37 && hertz <= 32767) || !(seconds > 0)) return;
  Sound sound;
  sound.cue = cue;
  sound.channel = Tone::kEffect;
  sound.notes.push_back(MusicNote{hertz, seconds, seconds});
  add(now, std::move(sound), cue == Cue::Other || cue == Cue::Monster ? kLateness : kBacklog, out);
}

void Speaker::tune(double now, const std::vector<MusicNote>& notes, bool background, Cue cue,
                   ToneSink* out) {
  if (notes.empty()) return;
  Sound sound;
  sound.cue = cue;
  sound.channel = Tone::kMusic;
  sound.notes = notes;
  const double bound = cue != Cue::Other ? kBacklog : background ? kMusicAhead : INFINITY;
  add(now, std::move(sound), bound, out);
}

void Speaker::add(double now, Sound sound, double bound, ToneSink* out) {
  while (!queue_.empty() && queue_.front().end <= now) queue_.pop_front();
  sound.asked = now;
  double start = std::max(now, end_);
  if (sound.cue != Cue::Monster) {
    if (sound.cue == Cue::Catch && queuedTwin(now, sound)) return;
    if (start - startWithoutMonsters(now) > kGiveWay) {
      takeBackMonsters(now, out);
      start = std::max(now, end_);
    }
  }
  if (start > now + bound) return;
  place(sound, start, out);
  end_ = sound.end;
  queue_.push_back(std::move(sound));
}

bool Speaker::queuedTwin(double now, const Sound& sound) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const Sound& q) {
    return q.cue == sound.cue && q.asked < now && q.channel == sound.channel &&
           sameNotes(q.notes, sound.notes);
  });
}

// When a sound asked for now would start if the monsters' clicks that have not begun were gone.
double Speaker::startWithoutMonsters(double now) const {
  double at = now;
  for (const Sound& q : queue_) {
    if (begun(q.start, now)) {
      at = std::max(at, q.end);
    } else if (q.cue != Cue::Monster) {
      at = std::max(at, q.asked) + (q.end - q.start);
    }
  }
  return at;
}

// Takes back every monster's click that has not begun; the sounds queued behind them move up,
// in their order, none before it was asked for.
void Speaker::takeBackMonsters(double now, ToneSink* out) {
  const auto first = std::find_if(queue_.begin(), queue_.end(), [&](const Sound& q) {
    return q.cue == Cue::Monster && !begun(q.start, now);
  });
  if (first == queue_.end()) return;
  if (out) out->withdrawTones(first->start);
  std::vector<Sound> kept;
  for (auto it = first; it != queue_.end(); ++it) {
    if (it->cue != Cue::Monster) kept.push_back(std::move(*it));
  }
  queue_.erase(first, queue_.end());
  double at = queue_.empty() ? now : std::max(now, queue_.back().end);
  for (Sound& q : kept) {
    place(q, std::max(at, q.asked), out);
    at = q.end;
    queue_.push_back(std::move(q));
  }
  end_ = at;
}

void Speaker::place(Sound& sound, double start, ToneSink* out) {
  double at = start;
  for (const MusicNote& note : sound.notes) {
    if (out && note.hertz > 0 && note.sounding > 0) {
      out->playTone(Tone{at, note.sounding, note.hertz, sound.channel});
    }
    at += note.duration;
  }
  sound.start = start;
  sound.end = at;
}

}  // namespace q2
