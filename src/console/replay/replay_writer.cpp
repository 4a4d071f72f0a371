/*
 * Encodes a recording into out_ in the byte form the replay reader takes. The constructor writes
 * the header, add() and its kin append items in the order of the run, and finish() adds the
 * outcome, the end mark and the checksum. Like waits are gathered in run_ and its fields and reach
 * out_ only through flush(), so whatever else writes an item must call flush() first, or it would
 * land before waits that came earlier.
 */
#include "console/replay/replay_writer.h"

#include "console/replay/replay_bytes.h"

namespace q2 {

using namespace replay_bytes;

ReplayWriter::ReplayWriter(const ReplayStart& start) {
  out_.append(kMagic, sizeof kMagic);
  putVarint(out_, kReplayFormat);
  const std::string version = start.programVersion.substr(0, kMaxVersion);
  putVarint(out_, version.size());
  out_ += version;
  putByte(out_, static_cast<uint8_t>(start.display));
  putByte(out_, start.seed ? 1 : 0);
  if (start.seed) putVarint(out_, *start.seed);
  putVarint(out_, static_cast<uint64_t>(start.clockAtStartMicros));
  putVarint(out_, static_cast<uint64_t>(start.startMicros));
  putByte(out_, start.lockFlags & kLockBits);
  putVarint(out_, static_cast<uint64_t>(start.stepMicros));
}

// The payload is built apart because its size goes before it. The problem is cut to the limit the
// reader accepts.
void ReplayWriter::addRead(const ReplayRead& read) {
  flush();
  std::string payload;
  putText(payload, read.name);
  putByte(payload, static_cast<uint8_t>(read.read.result));
  putText(payload, read.read.result == FileRead::Result::Read
                       ? std::string_view(read.read.bytes)
                       : std::string_view(read.read.problem).substr(0, kMaxProblem));
  putRecord(out_, true, kReadRecord, payload);
}

void ReplayWriter::addChange(const ReplayChange& change) {
  flush();
  std::string payload;
  putByte(payload, static_cast<uint8_t>(change.change));
  putText(payload, change.name);
  putText(payload, std::string_view(change.problem).substr(0, kMaxMessage));
  // A reader that does not know the record can make a change that worked itself, but cannot
  // give the game a failure.
  putRecord(out_, !change.problem.empty(), kChangeRecord, payload);
}

void ReplayWriter::addHash(const ShortHash& hash) {
  flush();
  std::string payload;
  putFixed(payload, hash.combined, 4);
  for (const uint8_t part : hash.parts) putByte(payload, part);
  putRecord(out_, false, kHashRecord, payload);
}

void ReplayWriter::addUnreadTable(const std::string& bytes) {
  flush();
  std::string payload;
  putText(payload, bytes);
  // A reader that does not know it plays the game alike: only the replay's folder differs.
  putRecord(out_, false, kUnreadTableRecord, payload);
}

void ReplayWriter::add(const ReplayItem& item) {
  switch (item.kind) {
    case ReplayItem::Kind::Wait:
      add(item.wait);
      break;
    case ReplayItem::Kind::Read:
      addRead(item.read);
      break;
    case ReplayItem::Kind::Hash:
      addHash(item.hash);
      break;
    case ReplayItem::Kind::Change:
      addChange(item.change);
      break;
    case ReplayItem::Kind::Outcome:
      // Only kept here: finish() writes the outcome passed to it.
      outcome_ = item.outcome;
      break;
  }
}

void ReplayWriter::putKey(const RawKey& key) {
  const bool mods = key.shift || key.ctrl || key.alt;
  // One byte is enough when nothing but `extended` is set: extended scan code 0x48 becomes 0xC8. A
  // scan code from 0x60 up needs the long form, as the reader does not take such a byte for a
  // plain key.
  if (!mods && !key.typed && key.scanCode < 0x60) {
    putByte(out_, static_cast<uint8_t>(key.scanCode | (key.extended ? 0x80 : 0)));
    return;
  }
  const auto flags =
      static_cast<uint8_t>((key.extended ? kExtended : 0) | (key.shift ? kShift : 0) |
                           (key.ctrl ? kCtrl : 0) | (key.alt ? kAlt : 0));
  putByte(out_, static_cast<uint8_t>((key.typed ? kTypedKey : kModifiedKey) | flags));
  putByte(out_, key.scanCode);
  if (key.typed) {
    putByte(out_, key.character);
    typedKeys_ = true;
  }
}

// Writes out the pending run, if there is one. A count too large for the low bits of the opcode is
// written as 0 there with a varint after it: 63 step waits fit, 64 do not.
void ReplayWriter::flush() {
  if (run_ == Run::Step) {
    const auto count = static_cast<uint64_t>(runCount_);
    putByte(out_,
            static_cast<uint8_t>((runHashed_ ? kStepRunNew : kStepRun) | (count < 64 ? count : 0)));
    if (count >= 64) putVarint(out_, count);
    if (runHashed_) putByte(out_, runHash_);
  } else if (run_ == Run::Deadline) {
    const auto count = static_cast<uint64_t>(runCount_);
    putByte(out_, static_cast<uint8_t>(kDeadlineRun | (count < 32 ? count : 0)));
    if (count >= 32) putVarint(out_, count);
    out_ += runHashes_;
    runHashes_.clear();
  } else if (run_ == Run::StepKey) {
    // runCount_ includes the wait with the key, so 1 to 32 waits are stored as 0 to 31.
    putByte(out_, static_cast<uint8_t>(kStepKey | (runCount_ - 1)));
    putKey(runKey_);
  }
  run_ = Run::None;
  runCount_ = 0;
}

void ReplayWriter::add(const ReplayWait& wait) {
  ++waits_;
  const bool plain = !wait.stop && wait.keys.empty();
  if (plain && wait.time == WaitTime::Step && wait.check != DeadlineCheck::None) {
    // A step wait with a hash starts a new run, since a run has room for one hash, that of its
    // first wait.
    if (wait.check == DeadlineCheck::Same && run_ == Run::Step &&
        static_cast<uint64_t>(runCount_) < kMaxRun) {
      ++runCount_;
      return;
    }
    // Stops at 32 waits, the most that kStepKey can count; the next plain step wait starts a run
    // of its own.
    if (wait.check == DeadlineCheck::Same && run_ == Run::StepKey && runCount_ < 32) {
      ++runCount_;
      return;
    }
    flush();
    run_ = Run::Step;
    runCount_ = 1;
    runHashed_ = wait.check == DeadlineCheck::Hash;
    runHash_ = wait.hash;
    return;
  }
  if (plain && wait.time == WaitTime::Deadline && wait.check == DeadlineCheck::Hash) {
    // flush() sets runCount_ back to 0, so the increment below is right for a new run too.
    if (run_ != Run::Deadline || static_cast<uint64_t>(runCount_) >= kMaxRun) {
      flush();
      run_ = Run::Deadline;
    }
    ++runCount_;
    runHashes_.push_back(static_cast<char>(wait.hash));
    return;
  }
  flush();
  if (!wait.stop && wait.keys.size() == 1 && wait.time == WaitTime::Step &&
      wait.check == DeadlineCheck::Same) {
    // Held back rather than written, so that plain step waits after it can join its opcode.
    run_ = Run::StepKey;
    runCount_ = 1;
    runKey_ = wait.keys.front();
    return;
  }
  // The short form takes whole milliseconds only: 250000 microseconds is stored as 250, while 1500
  // needs the full form.
  if (!wait.stop && wait.keys.size() == 1 && wait.time == WaitTime::Delta &&
      wait.check == DeadlineCheck::None && wait.deltaMicros >= 0 && wait.deltaMicros % 1000 == 0 &&
      static_cast<uint64_t>(wait.deltaMicros) <= kMaxDelta) {
    const auto ms = static_cast<uint64_t>(wait.deltaMicros / 1000);
    putByte(out_, static_cast<uint8_t>(kKeyWait | (ms < 31 ? ms : 31)));
    if (ms >= 31) putVarint(out_, ms);
    putKey(wait.keys.front());
    return;
  }
  const uint8_t flags =
      static_cast<uint8_t>((wait.stop ? 1 : 0) | (static_cast<uint8_t>(wait.time) << 1) |
                           (static_cast<uint8_t>(wait.check) << 3));
  putByte(out_, kFullWait);
  putByte(out_, flags);
  if (wait.time == WaitTime::Delta) putVarint(out_, static_cast<uint64_t>(wait.deltaMicros));
  if (wait.check == DeadlineCheck::Hash) putByte(out_, wait.hash);
  putVarint(out_, wait.keys.size());
  for (const RawKey& key : wait.keys) putKey(key);
}

// The pending run is closed first because its waits went by the old step.
void ReplayWriter::setStep(int64_t micros) {
  flush();
  putByte(out_, kSetStep);
  putVarint(out_, static_cast<uint64_t>(micros));
}

// To be called once, as out_ keeps the end mark and the checksum.
std::string ReplayWriter::finish(int status, const ReplayOutcome& outcome) {
  flush();
  std::string payload;
  const StateHash& h = outcome.hash;
  for (const uint64_t part : {h.screen, h.console, h.speaker, h.files, h.random}) {
    putFixed(payload, part, 8);
  }
  putVarint(payload, outcome.files.size());
  for (const auto& [name, file] : outcome.files) {
    putText(payload, name);
    putByte(payload, static_cast<uint8_t>(file.result));
    putText(payload, file.result == FileRead::Result::Read ? std::string_view(file.bytes) : "");
  }
  putRecord(out_, true, kOutcomeRecord, payload);
  // Must come after flush(), which may write the last typed key, and before the checksum, which
  // covers this byte. Changing one byte relies on formats 2 and 3 both taking one.
  if (typedKeys_) out_[kFormatAt] = static_cast<char>(kReplayTypedFormat);
  putByte(out_, kEnd);
  putVarint(out_, zigzag(status));
  const uint32_t crc = crc32(out_);
  for (int i = 0; i < 4; ++i) putByte(out_, static_cast<uint8_t>(crc >> (8 * i)));
  return out_;
}

}  // namespace q2
