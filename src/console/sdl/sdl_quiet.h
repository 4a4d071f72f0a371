// Start-up without library noise: the sound and display libraries SDL loads (ALSA, the Wayland
// client) print pages of diagnostics on stderr when there is no device; the player should see
// the game's own single line, which carries SDL's reason.
#pragma once

namespace q2 {

// While alive, the process's stderr goes nowhere.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace q2
