#include "console/replay/replay_frontends.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "console/keys.h"

namespace q2 {

namespace {

// A wait that overshot its deadline by more than this (the process was stopped, the machine was
// busy) keeps its real time, so that the console never falls behind the real clock.
constexpr double kSnapSlack = 0.005;
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

int64_t micros(double seconds) {
  return std::llround(seconds * 1e6);
}

}  // namespace

ReplayStart RecordingFrontend::startOf(Frontend& inner, ReplayStart start) {
  start.clockAtStartMicros = micros(inner.clockAtStart());
  start.lockFlags = inner.initialLockFlags();
  start.startMicros = std::max<int64_t>(0, micros(inner.now()));
  start.stepMicros = 1000;
  return start;
}

RecordingFrontend::RecordingFrontend(Frontend& inner, ReplayStart start, bool realClock)
    : HeldClockFrontend(inner),
      realClock_(realClock),
      start_(startOf(inner, std::move(start))),
      writer_(start_) {
  startAs(start_);
  step_ = start_.stepMicros;
}

bool RecordingFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  const size_t before = keys.size();
  const bool goOn = inner_.wait(deadline, keys);
  const double real = inner_.now();
  const int64_t due = deadlineMicros(deadline);

  ReplayWait w;
  w.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(before), keys.end());
  w.stop = !goOn;
  int64_t t = std::max(held_, micros(real));
  if (realClock_) {
    if (w.keys.empty() && goOn && due != kNoDeadline && due > held_ && real >= deadline &&
        real - deadline < kSnapSlack) {
      t = due;
    } else if (!w.keys.empty()) {
      t = held_ + (t - held_) / 1000 * 1000;
    }
  }

  const DeadlineCheck checkNew =
      due == previousDeadline_ ? DeadlineCheck::Same : DeadlineCheck::Hash;
  w.hash = deadlineHash(due);
  if (w.keys.empty() && !w.stop) {
    const int64_t delta = t - held_;
    if (delta != step_ && t != due && delta > 0 && delta == lastDelta_) {
      writer_.setStep(delta);
      step_ = delta;
    }
    lastDelta_ = delta;
    if (delta == step_) {
      w.time = WaitTime::Step;
      w.check = checkNew;
    } else if (t == due) {
      w.time = WaitTime::Deadline;
      w.check = DeadlineCheck::Hash;
    } else {
      w.time = WaitTime::Delta;
      w.deltaMicros = delta;
      w.check = DeadlineCheck::Hash;
    }
  } else if (t - held_ == step_) {
    w.time = WaitTime::Step;
    w.check = checkNew;
  } else {
    w.time = WaitTime::Delta;
    w.deltaMicros = t - held_;
    // A key's wait usually ends before its deadline, which the next wait then checks.
    w.check = w.keys.size() == 1 && !w.stop ? DeadlineCheck::None : DeadlineCheck::Hash;
  }
  writer_.add(w);
  held_ = t;
  previousDeadline_ = due;
  return goOn;
}

ReplayFrontend::ReplayFrontend(Frontend& inner, const ReplayStart& start, ReplayCursor cursor,
                               bool realPace)
    : HeldClockFrontend(inner), cursor_(std::move(cursor)), realPace_(realPace) {
  startAs(start);
  if (realPace_) offset_ = inner_.now() - static_cast<double>(start.startMicros) / 1e6;
}

bool ReplayFrontend::diverge() {
  char line[96];
  std::snprintf(line, sizeof line, "replay diverged at wait %lld (t = %.6f s)",
                static_cast<long long>(answered_ + 1), static_cast<double>(held_) / 1e6);
  divergence_ = line;
  ended_ = true;
  return false;
}

bool ReplayFrontend::pace(int64_t micros) {
  const double target = static_cast<double>(micros) / 1e6 + offset_;
  while (inner_.now() < target) {
    ignored_.clear();
    if (!inner_.wait(target, ignored_)) return false;
    for (const RawKey& key : ignored_) {
      if (key.scanCode == scan::kEscape && !key.extended) return false;
    }
  }
  return true;
}

bool ReplayFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  if (ended_) return false;
  const int64_t due = deadlineMicros(deadline);
  ReplayWait w;
  if (!cursor_.next(w)) {
    diverge();
    divergence_ += ": the recording ends here";
    return false;
  }
  bool fits = w.check != DeadlineCheck::Same || due == previousDeadline_;
  if (w.check == DeadlineCheck::Hash && deadlineHash(due) != w.hash) fits = false;
  int64_t t = held_;
  switch (w.time) {
    case WaitTime::Step:
      t = held_ + cursor_.stepMicros();
      break;
    case WaitTime::Deadline:
      t = due;
      if (due == kNoDeadline || due < held_) fits = false;
      break;
    case WaitTime::Delta:
      t = held_ + w.deltaMicros;
      break;
  }
  if (!fits) {
    diverge();
    divergence_ += ": the game waits for another moment";
    return false;
  }
  if (realPace_ && !pace(t)) {
    stopped_ = true;
    ended_ = true;
    return false;
  }
  held_ = t;
  previousDeadline_ = due;
  ++answered_;
  if (onWait) onWait(now());
  keys.insert(keys.end(), w.keys.begin(), w.keys.end());
  return !w.stop;
}

void ReplayFrontend::playTone(const Tone& tone) {
  Tone shifted = tone;
  shifted.start += offset_;
  inner_.playTone(shifted);
}

std::string ReplayFrontend::finish(int status) {
  if (stopped_) return "";
  if (!divergence_.empty()) return divergence_;
  ReplayWait w;
  if (cursor_.next(w)) {
    diverge();
    divergence_ += ": the game ended before the recording";
    return divergence_;
  }
  if (status != cursor_.status()) {
    diverge();
    divergence_ += ": the game ended with status " + std::to_string(status) +
                   ", the recording with " + std::to_string(cursor_.status());
    return divergence_;
  }
  return "";
}

}  // namespace q2
