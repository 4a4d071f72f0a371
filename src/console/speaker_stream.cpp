/*
 * Renders queued tones as one square wave. Callers edit the queue through add and withdraw while
 * render eats it from the front, all under one mutex. An anchor pairs a console time with a sample
 * number, and sampleAt places each tone by it. Phase, pitch and gain carry over between calls to
 * render, so the wave runs on unbroken from buffer to buffer.
 */
#include "console/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace q2 {

namespace {

// Smooths the square wave's edges so that high notes do not alias into a harsh buzz.
double polyBlep(double t, double dt) {
  if (t < dt) {
    // At t = 0 this gives -1, which pulls the square's +1 to 0, the middle of its jump; one sample
    // later it has faded to 0.
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

}  // namespace

// A ramp step of 1000 / sampleRate makes a full fade last one millisecond, about 44 samples at
// 44100 Hz.
SpeakerStream::SpeakerStream(int sampleRate, float volume)
    : sampleRate_(sampleRate), volume_(volume), rampStep_(1000.0 / sampleRate) {}

int64_t SpeakerStream::sampleAt(double time) const {
  return anchorSample_ + std::llround((time - anchorTime_) * sampleRate_);
}

void SpeakerStream::add(const Tone& tone, double now) {
  if (tone.duration <= 0) return;
  std::lock_guard lock(mutex_);
  if (!anchored_ || queue_.empty()) {
    anchored_ = true;
    // A tone asked for 0.2 s ahead still waits 0.2 s; one already due is anchored at its own
    // start, so its beginning is not cut off.
    anchorTime_ = std::min(tone.start, now);
    anchorSample_ = position_;
  }
  const int64_t start = sampleAt(tone.start);
  // Moving the anchor delays the whole queue: a tone due at sample 900 when 1000 are rendered
  // shifts everything by 100.
  if (start < position_) anchorSample_ += position_ - start;  // late: shift, keep the rhythm
  queue_.push_back(tone);
}

void SpeakerStream::withdraw(double from) {
  std::lock_guard lock(mutex_);
  while (!queue_.empty() && queue_.back().start >= from) queue_.pop_back();
  if (!queue_.empty()) {
    Tone& sounding = queue_.back();
    sounding.duration = std::min(sounding.duration, from - sounding.start);
  }
}

bool SpeakerStream::silent() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && gain_ == 0;
}

void SpeakerStream::render(float* out, int count) {
  std::lock_guard lock(mutex_);
  if (queue_.empty() && gain_ == 0) {
    // Silence, most of the time: the device asks some ninety times a second.
    std::fill(out, out + count, 0.0f);
    position_ += count;
    return;
  }
  const float level = level_.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    const int64_t at = position_ + i;
    // One voice: a tone that starts takes over from the one before.
    while (queue_.size() >= 2 && sampleAt(queue_[1].start) <= at) queue_.pop_front();
    while (!queue_.empty() && sampleAt(queue_.front().start + queue_.front().duration) <= at) {
      queue_.pop_front();
    }
    const Tone* sounding = nullptr;
    if (!queue_.empty() && sampleAt(queue_.front().start) <= at && queue_.front().hertz >= 20 &&
        queue_.front().hertz < sampleRate_ / 2.0) {
      sounding = &queue_.front();
    }
    if (sounding) {
      // Restart the wave only from full silence; resetting it while a fade still sounds would make
      // a click.
      if (gain_ == 0) phase_ = 0;
      hertz_ = sounding->hertz;
      gain_ = std::min(1.0, gain_ + rampStep_);
    } else {
      // The last pitch stays in hertz_, so the wave fades out after its tone has left the queue.
      gain_ = std::max(0.0, gain_ - rampStep_);
    }
    float value = 0;
    if (gain_ > 0) {
      const double dt = hertz_ / sampleRate_;
      double square = phase_ < 0.5 ? 1.0 : -1.0;
      square += polyBlep(phase_, dt);
      square -= polyBlep(std::fmod(phase_ + 0.5, 1.0), dt);
      value = static_cast<float>(square * gain_ * volume_) * level;
      phase_ += dt;
      if (phase_ >= 1) phase_ -= 1;
    }
    out[i] = value;
  }
  position_ += count;
}

}  // namespace q2
