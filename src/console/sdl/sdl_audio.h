// The window's sound: the speaker's tones through SDL's audio device, which is opened by a tone
// and closed again after a while of silence.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>

#include "console/frontend.h"
#include "console/speaker_stream.h"

namespace q2 {

class SdlAudio {
 public:
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the device, paused or playing; on failure `problem()` says why.
  void open(bool paused);
  // Opened at start: tones are wanted from now on.
  bool openAtStart(bool paused);
  // The window's teardown closes the device at its place in the order; nothing else does.
  void close();
  // Reopens a device closed while silent, paused when the window is.
  void tone(const Tone& tone, double now, bool paused);
  void withdraw(double from) { speaker_.withdraw(from); }
  void closeWhenSilent(double now);
  void setPaused(bool paused);
  // Silent, the speaker's timeline runs on unheard.
  void setSilent(bool silent) { silent_ = silent; }

  bool wanted() const { return wanted_; }
  const std::string& problem() const { return problem_; }
  SpeakerStream& speaker() { return speaker_; }

 private:
  static constexpr int kSampleRate = 44100;
  static void callback(void* user, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  SpeakerStream speaker_{kSampleRate};
  std::string problem_;    // why the audio device did not open
  bool wanted_ = false;    // the device works; it is closed while silent, opened by a tone
  double soundUntil_ = 0;  // when the last tone ends, on the console clock
  std::atomic<bool> silent_{false};
};

}  // namespace q2
