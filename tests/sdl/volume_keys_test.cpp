// The window's sound keys: F9 turns the sound off and on, F10 and F11 step the volume by ten
// within 0-100, each step sounding even (a square law), and a held key repeats only the volume.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/sdl/sdl_hotkeys.h"
#include "console/speaker_stream.h"

namespace q2 {
namespace {

constexpr int kRate = 8000;
constexpr float kVolume = 0.2f;

// The loudest sample of a tenth of a second of one tone, at the speaker's level now.
double loudness(SpeakerStream& speaker, double at) {
  speaker.add({at, 0.1, 400, 0}, at);
  std::vector<float> out(kRate / 10);
  speaker.render(out.data(), static_cast<int>(out.size()));
  std::vector<float> rest(kRate / 10);
  speaker.render(rest.data(),
                 static_cast<int>(rest.size()));  // the tone ends, the next anchors anew
  double m = 0;
  for (const float s : out) m = std::max(m, static_cast<double>(std::fabs(s)));
  return m;
}

TEST(SoundKeys, StepTheVolumeWithinItsRangeAndTurnTheSoundOffAndOn) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("Quorv-2", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    SpeakerStream speaker(kRate, kVolume);
    SdlHotkeys keys(window, speaker, "/nonexistent", 95, false);
    SpeakerStream reference(kRate, kVolume);
    const double full = loudness(reference, 0);
    double t = 0;
    const struct {
      SDL_Scancode key;
      bool repeat;
      int volume;
      bool muted;
    } steps[] = {
        {SDL_SCANCODE_F11, false, 100, false}, {SDL_SCANCODE_F11, true, 100, false},
        {SDL_SCANCODE_F10, false, 90, false},  {SDL_SCANCODE_F10, true, 80, false},
        {SDL_SCANCODE_F9, false, 80, true},    {SDL_SCANCODE_F9, true, 80, true},
        {SDL_SCANCODE_F9, false, 80, false},   {SDL_SCANCODE_F9, false, 80, true},
        {SDL_SCANCODE_F10, false, 70, false},  // a volume key turns the sound back on
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(std::string(SDL_GetScancodeName(s.key)) + (s.repeat ? " held" : ""));
      EXPECT_TRUE(keys.handle(s.key, s.repeat, nullptr, t));
      EXPECT_EQ(keys.volume(), s.volume);
      EXPECT_EQ(keys.muted(), s.muted);
      const double level = s.muted ? 0 : (s.volume / 100.0) * (s.volume / 100.0);
      EXPECT_NEAR(loudness(speaker, t += 1), full * level, full * 0.03);
    }
    for (int i = 0; i < 9; ++i) keys.handle(SDL_SCANCODE_F10, true, nullptr, t);
    EXPECT_EQ(keys.volume(), 0);
    EXPECT_EQ(loudness(speaker, t += 1), 0.0);
    EXPECT_FALSE(keys.handle(SDL_SCANCODE_F1, false, nullptr, t)) << "F1 is the game's";
    EXPECT_FALSE(keys.handle(SDL_SCANCODE_ESCAPE, false, nullptr, t));
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
}  // namespace q2
