// While another window has the focus the game's sound is silent (when mute_when_inactive says so),
// and it is heard again once the window is back. SDL's disk audio driver keeps what the device
// played in a file.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/sdl/sdl_frontend.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

void pushWindowEvent(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  SDL_PushEvent(&e);
}

void waitSeconds(SdlFrontend& window, double seconds) {
  std::vector<RawKey> keys;
  const double until = window.now() + seconds;
  while (window.now() < until) window.wait(until, keys);
}

// Whether each 1024-sample block the device played was loud or silent: "L" or "s".
std::string blocks(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  std::string shape;
  for (size_t at = 0; at + 1024 <= samples.size(); at += 1024) {
    float peak = 0;
    for (size_t i = at; i < at + 1024; ++i) peak = std::max(peak, std::fabs(samples[i]));
    shape += peak > 0.05f ? 'L' : 's';
  }
  return shape;
}

TEST(InactiveSound, TheSoundIsSilentWhileTheWindowIsNotInUse) {
  const fs::path raw = fs::temp_directory_path() / ("q2sound" + std::to_string(::getpid()));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  for (const bool mute : {true, false}) {
    SCOPED_TRACE(mute ? "muting" : "not muting");
    fs::remove(raw);
    {
      SdlOptions options;
      options.pauseWhenInactive = false;  // the clock, and the tone, go on meanwhile
      options.muteWhenInactive = mute;
      SdlFrontend window(options);
      ASSERT_TRUE(window.hasAudio()) << "no disk audio device";
      Console con(window);
      window.playTone({window.now(), 4.0, 440, Tone::kMusic});
      waitSeconds(window, 0.8);
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
      waitSeconds(window, 1.2);
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
      waitSeconds(window, 0.8);
    }
    const std::string shape = blocks(raw);
    SCOPED_TRACE(shape);
    const size_t heard = shape.find("LLLL");
    ASSERT_NE(heard, std::string::npos) << "the tone was never heard";
    const size_t gap = shape.find("ssssssssssssssss", heard);  // a third of a second
    if (mute) {
      ASSERT_NE(gap, std::string::npos) << "the sound went on while the window was away";
      EXPECT_NE(shape.find("LLLL", gap), std::string::npos) << "and came back with it";
    } else {
      EXPECT_EQ(gap, std::string::npos) << "muted although told not to";
    }
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  fs::remove(raw);
}

}  // namespace
}  // namespace q2
