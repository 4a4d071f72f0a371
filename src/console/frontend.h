// The frontend boundary: everything that is not deterministic (time, keys, the display, the audio
// device) enters or leaves the emulated PC through this small interface. The console core owns all
// semantics; a frontend only supplies time and raw key presses, shows finished frames and renders
// speaker tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q2 {

class Console;

// One key press (or one auto-repeat of a held key), as the PC keyboard reports it.
struct RawKey {
  uint8_t scanCode = 0;   // PC scan code set 1 (make code)
  bool extended = false;  // a key of the separate cursor block (or another E0-prefixed key)
  bool shift = false;     // modifier keys held at the moment of the press
  bool ctrl = false;
  bool alt = false;
  // Set when the frontend knows what the player's keyboard layout typed with the press: then
  // `character` (code page 437) is what the BIOS buffers, and 0 means it typed nothing (a dead
  // key). Unset, the character follows from the scan code as on a US keyboard.
  bool typed = false;
  uint8_t character = 0;
  bool operator==(const RawKey&) const = default;
};

// A finished picture in 0xAARRGGBB pixels, row by row: 640 x 400 for the text mode,
// 320 x 200 for the graphics modes. Shown at 4:3 whatever its pixel size.
struct Frame {
  int width = 0;
  int height = 0;
  const uint32_t* pixels = nullptr;
};

// One square-wave tone of the PC speaker on the console's clock. The speaker has one voice: the
// console hands over tones in order of their start, none sounding over another, so a frontend
// plays them as they come.
struct Tone {
  static constexpr int kEffect = 0;  // a sound effect (clicks, beeps)
  static constexpr int kMusic = 1;   // a note of a tune
  double start = 0;                  // seconds on the console clock (Frontend::now)
  double duration = 0;               // seconds
  double hertz = 0;
  int channel = kEffect;  // what asked for the tone; it changes nothing in how it sounds
};

// What one read of a file gave the game: its bytes, that there was no such file, or why it could
// not be read, in the system's words.
struct FileRead {
  enum class Result : uint8_t { Read, Absent, Failed, NotRegular, TooLarge };
  Result result = Result::Absent;
  std::string bytes;    // Read
  std::string problem;  // otherwise
  bool operator==(const FileRead&) const = default;
};

// A change the game makes to a file on the host.
enum class FileChange : uint8_t {
  Lock,   // takes the lock that keeps other games' saves out while this one saves
  Write,  // replaces the file with what the game saved
};

// The moments within a change of a file at which another program can come between.
enum class FileMoment : uint8_t {
  LockBusy,       // another program holds the lock; the lock starts to wait for it
  BeforeReplace,  // the new text is written and synced, the file not yet replaced
};

// Where the speaker's tones go: a frontend, or something on the way to one.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void playTone(const Tone& tone) = 0;
  virtual void withdrawTones(double from) = 0;
};

class Frontend : public ToneSink {
 public:
  ~Frontend() override = default;

  // Called once by the console that uses this frontend (the headless runner takes shots through
  // it).
  virtual void attach(Console& console) { (void)console; }

  // Seconds since the program started, on this frontend's clock (virtual when headless). The
  // console reads it once when it starts and once after each wait, and holds it in between.
  virtual double now() = 0;

  // Seconds since midnight at the moment now() was 0.
  virtual double clockAtStart() = 0;

  // The desktop's lock keys at start, as BIOS flag bits (0x10 Scroll, 0x20 Num, 0x40 Caps Lock).
  virtual uint8_t initialLockFlags() { return 0; }

  // False when the frontend has no use for frames (the headless runner renders on demand).
  virtual bool wantsFrames() const { return true; }

  // Shows a finished frame. Called only when the screen changed.
  virtual void present(const Frame& frame) = 0;

  // The wait primitive. Waits until `deadline` (seconds on now()'s clock) or until input arrives,
  // whichever comes first, and appends the key presses that arrived to `keys`. A headless frontend
  // instead advances its virtual clock by one fixed step (at most 1 ms). Returns false when the
  // user asked the program to end (the window was closed, the script ended or said quit).
  virtual bool wait(double deadline, std::vector<RawKey>& keys) = 0;

  // A tone for the speaker. Tones arrive in order of their start and never overlap.
  void playTone(const Tone& tone) override = 0;
  // Takes back the tones given that start at or after `from` (on the console's clock, none of
  // them has begun), and ends there a tone sounding at `from`: the speaker makes room for a sound
  // that must not wait, and gives again what is still to sound.
  void withdrawTones(double from) override = 0;

  // Reads a file the game uses (a regular file of at most `maxBytes`; `what` names such a file
  // in the message about its size). Files are outside the emulated PC like the clock and the
  // keys, so that a recording can keep each read and a replay can answer it. By default the
  // host's file system.
  virtual FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what);

  // Where the game's writes of the file it calls `path` go on the host: `path` itself, except in
  // a replay, whose game names its files as the recorded game did but saves them elsewhere.
  virtual std::string hostPath(const std::string& path) { return path; }

  // Makes a change of the game's to the file it calls `path`: `make` does it and returns "" when
  // it was done, else the message the game shows. Whether it worked is outside the emulated PC
  // as a read is: a recording keeps it, and a replay answers it without touching the player's
  // files. By default `make` runs.
  virtual std::string changeFile(FileChange change, const std::string& path,
                                 const std::function<std::string()>& make) {
    (void)change;
    (void)path;
    return make();
  }

  // How long a lock (FileChange::Lock) waits for another program's to end, in seconds.
  static constexpr double kLockWaitSeconds = 5;
  virtual double lockWaitSeconds() { return kLockWaitSeconds; }
  // Called at each FileMoment of a change `make` makes; an exception from it ends the change
  // there, as a failure when it is a FatalError. Tests force an interleaving of two games'
  // saves here, or a failure at a moment a crash or a full disk could hit.
  virtual void reachFileMoment(FileMoment moment) { (void)moment; }
};

}  // namespace q2
