#include "console/sdl/sdl_audio.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "console/sdl/sdl_quiet.h"

namespace q2 {

namespace {

constexpr double kAudioIdleSeconds = 2;

}  // namespace

void SdlAudio::callback(void* user, Uint8* stream, int bytes) {
  SdlAudio& s = *static_cast<SdlAudio*>(user);
  s.speaker_.render(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
  if (s.silent_) std::memset(stream, 0, static_cast<size_t>(bytes));
}

void SdlAudio::open(bool paused) {
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    problem_ = SDL_GetError();
    return;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;  // 23 ms: half the wake-ups of 512 samples, a delay the ear forgives
  want.callback = &SdlAudio::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    problem_ = SDL_GetError();
    return;
  }
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

bool SdlAudio::openAtStart(bool paused) {
  open(paused);
  wanted_ = device_ != 0;
  return wanted_;
}

void SdlAudio::close() {
  if (device_) SDL_CloseAudioDevice(device_);
}

// An open device wakes its thread some ninety times a second, also for silence, and keeps the
// sound card awake; after a while without a tone it is closed, and the next tone opens it.
void SdlAudio::closeWhenSilent(double now) {
  if (!device_ || now < soundUntil_ + kAudioIdleSeconds || !speaker_.silent()) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudio::tone(const Tone& tone, double now, bool paused) {
  if (!device_ && wanted_) {
    open(paused);
    if (!device_) {
      wanted_ = false;
      std::cerr << "quorv2: no sound any more (" << problem_ << ")\n";
    }
  }
  if (!device_) return;
  speaker_.add(tone, now);
  soundUntil_ = std::max(soundUntil_, tone.start + tone.duration);
}

void SdlAudio::setPaused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace q2
