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
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const MusicNote& x, const MusicNote& y) {
        return x.hertz == y.hertz && x.sounding == y.sounding && x.duration == y.duration;
      });
}

// The short sounds a player must hear at once; they may go ahead of a tune's later notes.
bool signal(Cue cue) {
  switch (cue) {
    case Cue::Start:
    case Cue::Tick:
    case Cue::Pause:
    case Cue::Quit:
    case Cue::Player:
    case Cue::Catch:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Speaker::effect(double now, double hertz, double seconds, Cue cue, ToneSink* out) {
  if (!(hertz >= 37 && hertz <= 32767) || !(seconds > 0)) return;
  Sound sound;
  sound.cue = cue;
  sound.channel = Tone::kEffect;
  sound.notes.push_back(MusicNote{hertz, seconds, seconds});
  sound.whole = std::make_shared<const std::vector<MusicNote>>(sound.notes);
  add(now, std::move(sound), cue == Cue::Other || cue == Cue::Monster ? kLateness : kBacklog, out);
}

void Speaker::tune(double now, const std::vector<MusicNote>& notes, bool background, Cue cue,
                   ToneSink* out) {
  if (notes.empty()) return;
  Sound sound;
  sound.cue = cue;
  sound.channel = Tone::kMusic;
  sound.background = background;
  sound.notes = notes;
  sound.whole = std::make_shared<const std::vector<MusicNote>>(notes);
  const double bound = cue != Cue::Other ? kBacklog : background ? kMusicAhead : INFINITY;
  add(now, std::move(sound), bound, out);
}

void Speaker::add(double now, Sound sound, double bound, ToneSink* out) {
  while (!queue_.empty() && queue_.front().end <= now) queue_.pop_front();
  sound.asked = now;
  double start = std::max(now, end_);
  std::vector<Sound> held;
  if (sound.cue != Cue::Monster) {
    if (sound.cue == Cue::Catch && queuedTwin(now, sound)) return;
    if (start - startWithoutMonsters(now) > kGiveWay) {
      takeBackMonsters(now, out);
      start = std::max(now, end_);
    }
    // A signal goes ahead of the tunes' notes still to come; should it still start late, it
    // comes between the two halves of the note sounding.
    for (bool split : {false, true}) {
      if (sound.channel != Tone::kEffect || !signal(sound.cue) || start <= now + kGiveWay) break;
      std::vector<Sound> later = holdTunes(now, split, out);
      held.insert(held.begin(), std::make_move_iterator(later.begin()),
                  std::make_move_iterator(later.end()));
      start = std::max(now, end_);
    }
  }
  if (start <= now + bound) append(sound, start, out);
  for (Sound& q : held) append(q, std::max(end_, q.asked), out);
}

void Speaker::append(Sound& sound, double at, ToneSink* out) {
  place(sound, at, out);
  end_ = sound.end;
  queue_.push_back(std::move(sound));
}

bool Speaker::queuedTwin(double now, const Sound& sound) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const Sound& q) {
    return q.cue == sound.cue && q.asked < now && q.channel == sound.channel &&
           sameNotes(*q.whole, sound.notes);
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

// Takes back the notes of background tunes that have not begun, with everything queued behind
// them; with `splitSounding`, also the rest of a note sounding now, to follow as a note of its
// own. The signals among them are given again at once, in their order; the rest is returned, to
// follow the signal now asked for: a tune held so waits, and loses nothing.
std::vector<Speaker::Sound> Speaker::holdTunes(double now, bool splitSounding, ToneSink* out) {
  auto from = queue_.begin();
  for (; from != queue_.end(); ++from) {
    if (from->channel != Tone::kMusic || !from->background || from->cue == Cue::Other) continue;
    if (!begun(from->start, now)) break;
    size_t played = 0;
    double at = from->start;
    while (played < from->notes.size() && begun(at, now)) at += from->notes[played++].duration;
    Sound later = *from;
    later.notes.erase(later.notes.begin(), later.notes.begin() + static_cast<long>(played));
    later.start = at;
    if (splitSounding && played > 0 && at > now) {
      MusicNote& note = from->notes[played - 1];
      const double noteStart = at - note.duration;
      const double toneEnd = noteStart + note.sounding;
      // No part of a note is shorter than kNotePart.
      double split = now;
      if (now < toneEnd) {
        split = std::max(now, noteStart + kNotePart);
        if (toneEnd - split < kNotePart) split = toneEnd;
      }
      const double gone = split - noteStart;
      if (split < at) {
        const double tone = split < toneEnd ? gone : note.sounding;  // exactly, when all of it
        const MusicNote rest{note.hertz, note.sounding - tone, note.duration - gone};
        note = MusicNote{note.hertz, tone, gone};
        later.notes.insert(later.notes.begin(), rest);
        later.start = at = split;
      }
    }
    if (later.notes.empty()) continue;
    from->notes.resize(played);
    from->end = at;
    from = queue_.insert(std::next(from), std::move(later));
    break;
  }
  std::vector<Sound> rest;
  if (from == queue_.end()) return rest;
  if (out) out->withdrawTones(from->start);
  std::vector<Sound> signals;
  for (auto it = from; it != queue_.end(); ++it) {
    (it->channel == Tone::kEffect && signal(it->cue) ? signals : rest).push_back(std::move(*it));
  }
  queue_.erase(from, queue_.end());
  end_ = queue_.empty() ? now : std::max(now, queue_.back().end);
  for (Sound& q : signals) append(q, std::max(end_, q.asked), out);
  return rest;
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
