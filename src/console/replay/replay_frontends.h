// Recording and replay as frontends that wrap another. The console reads the clock only at its
// waits, so what each wait returned (its time, its keys, whether to go on) and how the run started
// describe a whole game: the recorder writes that down, the player answers waits from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/frontend.h"
#include "console/replay/replay_file.h"

namespace q2 {

// What the recorder and the player share: `inner` shows the frames, and the clock the console sees
// is held between waits, starting, with the lock flags, as the replay file's start says.
class HeldClockFrontend : public Frontend {
 public:
  void attach(Console& console) override {
    console_ = &console;
    inner_.attach(console);
  }
  double now() override { return static_cast<double>(held_) / 1e6; }
  double clockAtStart() override { return static_cast<double>(clockAtStart_) / 1e6; }
  std::string hostPath(const std::string& path) override { return inner_.hostPath(path); }
  double lockWaitSeconds() override { return inner_.lockWaitSeconds(); }
  void reachFileMoment(FileMoment moment) override { inner_.reachFileMoment(moment); }
  uint8_t initialLockFlags() override { return lockFlags_; }
  bool wantsFrames() const override { return inner_.wantsFrames(); }
  void present(const Frame& frame) override { inner_.present(frame); }

 protected:
  explicit HeldClockFrontend(Frontend& inner) : inner_(inner) {}
  void startAs(const ReplayStart& start) {
    held_ = start.startMicros;
    clockAtStart_ = start.clockAtStartMicros;
    lockFlags_ = start.lockFlags;
  }

  Frontend& inner_;
  Console* console_ = nullptr;
  int64_t held_ = 0;  // microseconds on the console clock
  int64_t clockAtStart_ = 0;
  uint8_t lockFlags_ = 0;
};

class RecordingFrontend : public HeldClockFrontend {
 public:
  // `start` gives what the frontend does not know (version, display, seed, score table); the
  // clock and lock flags are taken from `inner`. With `realClock` (the window) a wait that ran to
  // its deadline returns exactly the deadline and a key's time is kept to the millisecond after
  // the wait before, which keeps the file small; the console sees the same times the file holds.
  RecordingFrontend(Frontend& inner, ReplayStart start, bool realClock);

  // The table the game plays with, as the game names it: when the game never read it, the
  // recording keeps what its folder holds at the end, so that a replay's folder holds it too.
  void tableIs(std::string path) { table_ = std::move(path); }

  // The finished file: how the run ended (the console's state hash and files now) and `status`.
  // Called while the console still lives.
  std::string finish(int status);
  int64_t waits() const { return writer_.waits(); }

  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override { inner_.playTone(tone); }
  void withdrawTones(double from) override { inner_.withdrawTones(from); }
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what) override;
  std::string changeFile(FileChange change, const std::string& path,
                         const std::function<std::string()>& make) override;

 private:
  static ReplayStart startOf(Frontend& inner, ReplayStart start);

  bool realClock_;
  ReplayStart start_;
  ReplayWriter writer_;
  int64_t step_ = 1000;
  int64_t previousDeadline_ = INT64_MIN;
  int64_t lastDelta_ = -1;
  int64_t nextHash_ = 0;  // the console clock at which the next state hash is kept
  std::string table_;
  bool tableRead_ = false;
};

class ReplayFrontend : public HeldClockFrontend {
 public:
  // `bytes` must have passed parseReplay (which filled `start` and `cursor`). With `realPace`
  // (the window) every wait lasts as long as it did when recorded and `inner` shows the game;
  // the viewer's keys do not reach the game, and Escape or closing the window ends the replay.
  ReplayFrontend(Frontend& inner, const ReplayStart& start, ReplayCursor cursor, bool realPace);

  // Called at each answered wait with its time, before its keys reach the console (headless
  // shots and dumps).
  std::function<void(double)> onWait;

  // After the program ended with `status`, while the console still lives: "" when it used every
  // recorded wait and ended as the recording did (status, state hash, files), else what diverged.
  std::string finish(int status);
  bool stoppedByViewer() const { return stopped_; }
  const std::string& divergence() const { return divergence_; }
  int64_t waitsAnswered() const { return answered_; }

  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;
  void withdrawTones(double from) override { inner_.withdrawTones(from + offset_); }
  // At its pace, a frame is shown when the recorded game showed it.
  void present(const Frame& frame) override;
  // Format 2 answers from the recording; format 1 let the game read the file itself.
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what) override;
  // With a folder set, the game's files are written there by their names.
  void writeFilesIn(const std::string& folder) { folder_ = folder; }
  std::string hostPath(const std::string& path) override;
  // A recorded lock or failure is given back as it was, and a recorded write that worked is
  // made in the replay's folder; a recording without them (an older writer's) makes each one.
  std::string changeFile(FileChange change, const std::string& path,
                         const std::function<std::string()>& make) override;
  // Writes the recorded game made that this replay could not make in its own folder (the game
  // went on as recorded); "" when there were none.
  const std::string& unwritten() const { return unwritten_; }

 private:
  bool diverge();
  bool pace(int64_t micros);
  bool take(ReplayItem& item);
  bool checkHash(const ShortHash& recorded);
  std::string differences(const StateHash& recorded, const StateHash& now, const char* when);
  std::string fileDifferences(const ReplayOutcome& recorded);

  ReplayCursor cursor_;
  int format_ = kReplayFormat;
  bool changesRecorded_ = false;
  std::string folder_;
  std::string unwritten_;
  bool realPace_;
  double offset_ = 0;  // inner's clock minus the recorded one
  int64_t previousDeadline_ = INT64_MIN;
  int64_t answered_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::string divergence_;
  std::vector<RawKey> ignored_;
};

}  // namespace q2
