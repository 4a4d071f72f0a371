// The headless frontend: virtual time, scripted keys, PNG shots, text dumps and a WAV of the
// speaker. Deterministic: the same script, seed and clock start give byte-identical files.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.h"

namespace q2 {

struct ScriptLine {
  enum class Kind { Key, Type, Shot, Dump, Quit, Stop };
  double time = 0;  // virtual seconds since start
  Kind kind = Kind::Key;
  std::vector<RawKey> keys;  // Key: one press; Type: one press per character, one per wait
  std::string argument;      // Shot and Dump: the file
  int lineNumber = 0;
};

struct Script {
  std::vector<ScriptLine> lines;  // in time order, ties in file order

  // Parses a script; on a malformed line returns false with a message naming the line.
  static bool parse(std::string_view text, Script& script, std::string& error);
  // The same, with messages of the form "NAME:LINE: what is wrong".
  static bool parse(std::string_view text, std::string_view sourceName, Script& script,
                    std::string& error);
  // Reads and parses the script file at `path`, which must be a readable regular file of a
  // script's size (a directory, FIFO or device is refused at once).
  static bool load(const std::string& path, Script& script, std::string& error);
};

struct HeadlessOptions {
  double clockAtStart = 12 * 3600.0;  // time of day at start
  uint8_t lockFlags = 0;              // the lock keys' state at start
  bool endAfterScript = true;         // the first wait after the last line ends the run
  double budget = 0;                  // virtual seconds the run may take (0: no limit)
};

// Thrown by the first wait past the run's budget: the program is stuck where it should have
// moved on. The message holds the screen it was stuck on, as a text dump.
struct OverBudget : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The speaker's output for `seconds` from time 0: square waves at a quarter of full scale, one
// tone at a time, in the order the tones start.
std::vector<int16_t> renderTones(const std::vector<Tone>& tones, double seconds,
                                 int sampleRate = 44100);
// A 16-bit mono PCM WAV file.
bool writeWavFile(const std::string& path, const std::vector<int16_t>& samples,
                  int sampleRate = 44100);

class HeadlessFrontend : public Frontend {
 public:
  explicit HeadlessFrontend(Script script = {}, HeadlessOptions options = {});
  ~HeadlessFrontend() override;

  // Scheduling from tests (kept in time order with the script's lines).
  void keyAt(double time, std::string_view name);  // a key by its script name
  void typeAt(double time, std::string_view text);
  void pressAt(double time, const RawKey& key);
  void stopAt(double time);  // the run ends at the first wait at or after `time`
  void setBudget(double seconds) { options_.budget = seconds; }  // see HeadlessOptions::budget

  // The program waits before its game starts (an online host for its guest): the quit, shot and
  // dump lines due within `seconds` of its start run now, the shots of the screen as it stands
  // before the game (blank); its keys wait for the game, whose clock starts at 0. False once a
  // quit came: the player gave up.
  bool waitBeforeGame(double seconds);

  // Called once the program has ended, however it ended: takes the shots and dumps still to come
  // in the script, of the screen as the program left it (the screen stays, as on the machine),
  // and ends the run.
  void finish();

  // Everything the speaker was given, in order.
  const std::vector<Tone>& tones() const { return tones_; }
  // Renders the speaker's output from time 0 to `seconds` as a 16-bit mono WAV.
  bool writeWav(const std::string& path, double seconds) const;
  // A PNG of the screen as the console holds it.
  bool writeShot(const std::string& path) const;
  bool writeDump(const std::string& path) const;
  // Runs a shot or dump line now; a file that cannot be written is reported and counts in
  // outputFailed().
  void takeOutput(const ScriptLine& line);

  // Frontend
  void attach(Console& console) override { console_ = &console; }
  double now() override { return static_cast<double>(nowMicros_) / 1e6; }
  double clockAtStart() override { return options_.clockAtStart; }
  uint8_t initialLockFlags() override { return options_.lockFlags; }
  bool wantsFrames() const override { return false; }
  void present(const Frame&) override {}
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override { tones_.push_back(tone); }
  void withdrawTones(double from) override;

  int64_t waits() const { return waits_; }
  // True once a shot or dump could not be written (each failure is reported on stderr).
  bool outputFailed() const { return outputFailed_; }

 private:
  void schedule(ScriptLine line);
  void runLine(const ScriptLine& line, std::vector<RawKey>& keys);
  void takeDueOutputs();
  static int64_t dueMicros(const ScriptLine& line);

  Console* console_ = nullptr;
  HeadlessOptions options_;
  std::vector<ScriptLine> pending_;  // not yet run, in order
  size_t next_ = 0;
  bool scriptDone_ = false;
  int64_t nowMicros_ = 0;
  int64_t waits_ = 0;
  std::vector<Tone> tones_;
  int64_t nextDue_ = 0;  // when pending_[next_] runs
  bool ended_ = false;
  std::vector<RawKey> typing_;  // a typed text being delivered, one key per wait
  size_t typed_ = 0;
  bool outputFailed_ = false;
};

}  // namespace q2
