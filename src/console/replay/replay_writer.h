// Writes a replay file as the run goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/frontend.h"
#include "console/replay/replay_items.h"

namespace q2 {

class ReplayWriter {
 public:
  explicit ReplayWriter(const ReplayStart& start);
  void add(const ReplayWait& wait);
  void setStep(int64_t micros);
  void addRead(const ReplayRead& read);
  void addChange(const ReplayChange& change);
  void addHash(const ShortHash& hash);
  // The table the game's folder held at its end, when the game never read it: what a replay's
  // folder is to hold.
  void addUnreadTable(const std::string& bytes);
  // Any item as a cursor gave it (an outcome is kept for finish).
  void add(const ReplayItem& item);
  // The finished file, ending with how the run ended and the program's exit status.
  std::string finish(int status, const ReplayOutcome& outcome);
  int64_t waits() const { return waits_; }

 private:
  void flush();
  void putKey(const RawKey& key);

  std::string out_;
  enum class Run { None, Step, Deadline, StepKey } run_ = Run::None;
  int64_t runCount_ = 0;
  RawKey runKey_;  // a StepKey run's key
  bool runHashed_ = false;
  uint8_t runHash_ = 0;
  std::string runHashes_;  // a Deadline run's hashes, one a wait
  int64_t waits_ = 0;
  std::optional<ReplayOutcome> outcome_;
  bool typedKeys_ = false;
};

}  // namespace q2
