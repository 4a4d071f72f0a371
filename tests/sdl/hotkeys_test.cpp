#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/sdl/sdl_hotkeys.h"
#include "console/speaker_stream.h"

namespace q2 {
namespace {

// The window pausing (or going on) while a notice shows: the notice stays on the title it
// changed to, and goes when its time is up.
TEST(WindowTitle, ANoticeSitsOnTheCurrentTitleAndEndsOnIt) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("Quorv-2", 0, 0, 320, 240, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SpeakerStream speaker(44100);
  SdlHotkeys hotkeys(window, speaker, ".", 100, false);
  const auto title = [&] { return std::string(SDL_GetWindowTitle(window)); };

  hotkeys.notice("cannot keep the scores in /x", 0, 8);
  EXPECT_EQ(title(), "Quorv-2 - cannot keep the scores in /x");
  hotkeys.setTitle("Quorv-2 (paused)");
  EXPECT_EQ(title(), "Quorv-2 (paused) - cannot keep the scores in /x");
  hotkeys.tick(5);
  EXPECT_EQ(title(), "Quorv-2 (paused) - cannot keep the scores in /x");
  hotkeys.tick(8);
  EXPECT_EQ(title(), "Quorv-2 (paused)") << "the notice ends on the title as it is now";
  hotkeys.setTitle("Quorv-2");
  EXPECT_EQ(title(), "Quorv-2");

  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
}  // namespace q2
