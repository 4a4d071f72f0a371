// Reads a replay file: checks the whole of it, then gives its items one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/replay/replay_bytes.h"
#include "console/replay/replay_items.h"

namespace q2 {

// Reads the waits of a checked replay file one at a time.
class ReplayCursor {
 public:
  ReplayCursor() = default;
  ReplayCursor(std::string_view bytes, size_t offset, int64_t stepMicros, int format);
  // The next item; false at the end of the recording (or, on a file that failed to parse, at the
  // fault).
  bool next(ReplayItem& item);
  // The next wait, passing over the items that are not waits.
  bool next(ReplayWait& wait);
  // Passes over the rest of the run of step waits the last wait began, at once; how many.
  int64_t skipStepRun();
  int64_t stepMicros() const { return step_; }
  // The exit status the recorded program ended with; valid once next() returned false.
  int status() const { return status_; }
  bool ended() const { return ended_ || in_.failed(); }
  const ReplayError& error() const { return in_.error(); }
  size_t offset() const { return in_.pos(); }
  // The table the recorded game's folder held at its end, when the game never read it.
  std::optional<std::string> takeUnreadTable() { return std::move(unreadTable_); }

 private:
  bool fail(ReplayError::Kind kind, const std::string& detail) { return in_.fail(kind, detail); }
  bool byte(uint8_t& b) { return in_.byte(b); }
  bool varint(uint64_t& v) { return in_.varint(v); }
  bool text(std::string& out, uint64_t max, const char* what) { return in_.text(out, max, what); }
  bool readKey(RawKey& key);
  bool record(ReplayItem& item, bool required, bool& known);

  replay_bytes::ByteReader in_;
  int format_ = kReplayFormat;
  int64_t step_ = 1000;
  int64_t runLeft_ = 0;
  enum class Run { None, Step, Deadline } run_ = Run::None;
  int status_ = 0;
  bool ended_ = false;
  bool outcomeSeen_ = false;
  std::optional<std::string> unreadTable_;
};

// Checks a whole file (its header, every record and the checksum). On success `start` holds the
// header and `cursor` is ready at the first wait; `waits` is the number of recorded waits.
bool parseReplay(std::string_view bytes, ReplayStart& start, ReplayCursor& cursor, int64_t& waits,
                 ReplayError& error);

}  // namespace q2
