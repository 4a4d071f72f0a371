#include "console/speaker.h"

namespace q2 {

std::optional<Tone> Speaker::effect(double now, double hertz, double seconds) {
  if (!(hertz >= 37 && hertz <= 32767) || !(seconds > 0)) return std::nullopt;
  const double start = startAt(now);
  if (start > now + kLateness) return std::nullopt;
  end_ = start + seconds;
  return Tone{start, seconds, hertz, Tone::kEffect};
}

bool Speaker::tune(double now, const std::vector<MusicNote>& notes, bool background,
                   std::vector<Tone>& tones) {
  const double start = startAt(now);
  if (background && start > now + kMusicAhead) return false;
  double at = start;
  for (const MusicNote& note : notes) {
    if (note.hertz > 0 && note.sounding > 0) {
      tones.push_back(Tone{at, note.sounding, note.hertz, Tone::kMusic});
    }
    at += note.duration;
  }
  end_ = at;
  return true;
}

}  // namespace q2
