// The window's own keys, taken before the game sees them: F9 sound on/off, F10 and F11 volume
// down and up, F12 a screenshot. The game traps no function key (its keys are the arrows and
// keypad, letters, digits, Enter and Space), and plain function keys, unlike Ctrl+F-keys (which
// switch workspaces on some desktops), Print Screen and the media keys, are rarely taken by the
// desktop. Each key confirms itself in the window title for a moment.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

struct SDL_Window;

namespace q2 {

class Console;
class SpeakerStream;

enum class Hotkey { None, Mute, VolumeDown, VolumeUp, Screenshot };

// The window key for an SDL scan code, whatever the modifiers.
Hotkey hotkeyFor(int sdlScancode);

// The speaker's level for a volume of 0-100: a square law, so that the steps sound even.
float speakerLevel(int volume, bool muted);

class SdlHotkeys {
 public:
  SdlHotkeys(SDL_Window* window, SpeakerStream& speaker, std::string screenshotFolder, int volume,
             bool muted);

  // True when the key belongs to the window; it must then not reach the game. `console` is
  // where a screenshot comes from (none: no shot).
  bool handle(int sdlScancode, bool repeat, const Console* console, double now);

  // When tick() next has something to do (the title's notice ends), on the frontend's clock.
  double nextDue() const { return noticeEnds_; }
  void tick(double now);

  int volume() const { return volume_; }
  bool muted() const { return muted_; }

  // Shows `text` after the title until `seconds` have passed.
  void notice(const std::string& text, double now, double seconds = 2.5);
  // The window's own title, under any notice.
  void setTitle(const std::string& title);

 private:
  void applyLevel();

  SDL_Window* window_;
  SpeakerStream& speaker_;
  std::string screenshotFolder_;
  int volume_;
  bool muted_;
  std::string title_ = "Quorv-2";  // the title under the notice
  std::string notice_;
  double noticeEnds_ = INFINITY;
};

}  // namespace q2
