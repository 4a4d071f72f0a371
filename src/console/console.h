// The emulated PC that the game runs on: screen, BIOS keyboard with trappable keys, the 18.2 Hz
// clock, the random source and the PC speaker. Every operation here is a poll point: pending key
// and timer events whose traps are On run their handlers at the start of each call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/frontend.h"
#include "console/screen.h"
#include "console/speaker.h"

namespace q2 {

enum class Trap { On, Off, Stop };

struct StateHash;

// Thrown out of a wait when the user closes the window (or the script ends): the program unwinds
// to main and ends cleanly.
struct QuitRequest {};

struct ConsoleOptions {
  Display display = Display::Ega;
  std::optional<uint32_t> fixedSeed;  // replaces every randomize() seed
  bool mute = false;
};

// The field rule of inputLine, on a typed line: false when it must be typed again ("Redo from
// start"), else true with the answer.
bool parseInputField(const std::string& line, std::string& answer);

class Console {
 public:
  explicit Console(Frontend& frontend, ConsoleOptions options = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Frontend& frontend() { return frontend_; }

  // --- screen services -----------------------------------------------------------------------
  bool setScreenMode(int mode);  // false when the display lacks the mode
  void setTextSize(int cols, int rows);
  void setColor(int a);
  void setColor(int a, int b);
  void clearScreen();
  void locate(int row, int col);
  void printText(std::string_view text, End end = End::Stay);
  void printNumber(int32_t n, End end = End::Stay);
  void printUsing(std::string_view mask, int32_t n, End end = End::Stay);
  void tabTo(int col);
  void drawLine(double x1, double y1, double x2, double y2, int color = kTextColor);
  void drawBox(double x1, double y1, double x2, double y2, int color = kTextColor);
  void fillBox(double x1, double y1, double x2, double y2, int color = kTextColor);
  void drawCircle(double cx, double cy, double r, int color = kTextColor);

  // --- keyboard ------------------------------------------------------------------------------
  // "" when no key waits (and then one wait step passes), else the key's character, or a zero
  // byte and the scan code for a key without one.
  std::string readKey();
  std::string waitKey();
  // Prompt, echo, backspace editing and a blinking cursor; returns the answer without
  // surrounding blanks (a quoted answer: the text up to its closing quote). A comma outside
  // quotes prints "Redo from start" and asks again below. Ending the program with a line typed
  // takes it as Enter would (an empty one ends the program at once).
  std::string inputLine(std::string_view prompt, bool stayOnRow = false);
  // Discards every key waiting in the buffer.
  void clearKeyboardBuffer();

  // Trap numbers: 11 Up, 12 Left, 13 Right, 14 Down (keypad arrows, by scan code alone);
  // 15-25 defined with defineKey. A scan code of 0 leaves the number matching no key.
  void defineKey(int n, int flags, int scanCode);
  void onKey(int n, std::function<void()> handler);  // an empty handler removes it
  void onTimer(double seconds, std::function<void()> handler);
  void setKeyTrap(int n, Trap state);
  void setTimerTrap(Trap state);
  void pollEvents();

  uint8_t keyboardFlags() const;  // the emulated BIOS shift and lock flags byte
  void setKeyboardFlags(uint8_t flags);

  // --- clock and random source ---------------------------------------------------------------
  float timeOfDay();  // seconds since midnight, in steps of one clock tick
  // Seconds since the program started (for pacing, not for game rules). Like timeOfDay, it holds
  // the time the last wait returned: it does not move between waits.
  double now();
  float random();  // uniform in [0, 1)
  void randomize(double seed);

  // --- speaker -------------------------------------------------------------------------------
  // `cue` says what the sound is for: when the one voice cannot keep up, the monsters' steps
  // give way to the rest.
  void sound(double hertz, double ticks, Cue cue = Cue::Other);
  void playMusic(std::string_view music, Cue cue = Cue::Other);

  // --- files ---------------------------------------------------------------------------------
  // A read of a file the game keeps (the score table), through the frontend. Not a poll point.
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what);
  // Where the file the game calls `path` is written (and locked) on the host.
  std::string hostPath(const std::string& path) { return frontend_.hostPath(path); }
  // A lock or a write of a file through the frontend (see Frontend::changeFile): "" when done,
  // else the message to show. Not a poll point.
  std::string changeFile(FileChange change, const std::string& path,
                         const std::function<std::string()>& make) {
    return frontend_.changeFile(change, path, make);
  }
  // What the game wrote to a file, once it is there. Not a poll point.
  void wroteFile(const std::string& path, std::string_view bytes);
  // Each file by its name (without the folder) as the game last read or wrote it: its bytes, or
  // why there were none (`problem` left out, being the host's words).
  const std::map<std::string, FileRead>& filesSeen() const;

  // --- waiting -------------------------------------------------------------------------------
  // The wait primitive: presents a changed screen, then waits for input or the next moment at
  // which anything the game can observe changes (headless: one fixed step of virtual time).
  // Throws QuitRequest when the user ends the program, and at every wait after that.
  void idle();
  // Waits `seconds` on the console clock, with poll points.
  void delay(double seconds);

 private:
  friend StateHash hashState(const Console& console);
  struct Impl;
  Frontend& frontend_;
  Screen screen_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace q2
