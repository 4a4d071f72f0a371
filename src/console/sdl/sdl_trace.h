// The window's --trace: when each key was taken and each frame presented, kept in memory and
// written at the end, so that tracing costs the run nothing.
#pragma once

#include <SDL.h>

#include <string>

namespace q2 {

class SdlTrace {
 public:
  // An empty path traces nothing.
  explicit SdlTrace(std::string path = {});
  bool enabled() const { return !path_.empty(); }
  void renderer(const char* name);
  // A key as the game took it; `nowMs`: the time in ms since start.
  void key(const SDL_KeyboardEvent& key, double nowMs);
  void frame(double startMs, double presentedMs);
  void write() const;

 private:
  std::string path_;
  std::string text_;
};

}  // namespace q2
