/*
 * Decodes a recording held in memory. parseReplay() checks the magic and the header, walks the
 * items with a trial ReplayCursor, then compares the checksum, and only on success hands out a
 * fresh cursor at the first item. The cursor turns opcode bytes into waits, unrolls a run one wait
 * per next() call from run_ and runLeft_, and leaves framed records to record(). A fault is kept
 * in the ByteReader and makes later next() calls return false, so a caller tells the normal end
 * from a fault by error().
 */
#include "console/replay/replay_reader.h"

#include <limits>

namespace q2 {

using namespace replay_bytes;

std::string ReplayError::message(const std::string& path) const {
  switch (kind) {
    case Kind::None:
      return "";
    case Kind::NotReplay:
      return "'" + path + "' is not a replay file";
    case Kind::NewerFormat:
      return "replay '" + path + "' needs a newer quorv2 (" + detail +
             (writerVersion.empty() ? "" : ", written by quorv2 " + writerVersion) + ")";
    case Kind::Truncated:
      return "replay '" + path + "' is truncated";
    case Kind::Damaged:
      return "replay '" + path + "' is damaged (" + detail + ")";
  }
  return "";
}

ReplayCursor::ReplayCursor(std::string_view bytes, size_t offset, int64_t stepMicros, int format)
    : in_(bytes, offset), format_(format), step_(stepMicros) {}

// Works because the later waits of a step run take no bytes of their own, so dropping the counter
// loses nothing. A deadline run has a hash byte for each wait, so it gives 0 here and must be read
// through next().
int64_t ReplayCursor::skipStepRun() {
  if (run_ != Run::Step) return 0;
  const int64_t skipped = runLeft_;
  runLeft_ = 0;
  return skipped;
}

// A key takes one to three bytes: a plain scan code below 0x60 alone, the same with 0x80 added
// when extended (0xC8 is extended 0x48), or a flag byte followed by the scan code and, when typed,
// the character.
bool ReplayCursor::readKey(RawKey& key) {
  uint8_t b = 0;
  if (!byte(b)) return false;
  key = RawKey{};
  if (b < 0x60) {
    key.scanCode = b;
    return true;
  }
  if (b >= 0x80 && b < 0xE0) {
    key.scanCode = static_cast<uint8_t>(b - 0x80);
    key.extended = true;
    return true;
  }
  // A typed key in a format 2 file counts as damage, since the writer marks a file that has one as
  // format 3.
  if (b >= kTypedKey + 0x10 || (b >= kTypedKey && format_ < kReplayTypedFormat)) {
    return fail(ReplayError::Kind::Damaged, "bad key");
  }
  key.extended = (b & kExtended) != 0;
  key.shift = (b & kShift) != 0;
  key.ctrl = (b & kCtrl) != 0;
  key.alt = (b & kAlt) != 0;
  if (!byte(key.scanCode)) return false;
  key.typed = b >= kTypedKey;
  return !key.typed || byte(key.character);
}

bool ReplayCursor::next(ReplayWait& wait) {
  ReplayItem item;
  while (next(item)) {
    if (item.kind == ReplayItem::Kind::Wait) {
      wait = std::move(item.wait);
      return true;
    }
  }
  return false;
}

// Reads one framed record: its kind, its size, then a payload that must fill exactly that size.
// `required` tells which of the two record opcodes came before it. `known` comes back false when
// the record was consumed without giving an item, which tells next() to go on.
bool ReplayCursor::record(ReplayItem& item, bool required, bool& known) {
  uint64_t kind = 0;
  uint64_t size = 0;
  if (!varint(kind) || !varint(size)) return false;
  if (size > kMaxRecord) return fail(ReplayError::Kind::Damaged, "bad record");
  if (size > in_.left()) return fail(ReplayError::Kind::Truncated, "end of file");
  const size_t end = in_.pos() + static_cast<size_t>(size);
  known =
      kind == kReadRecord || kind == kHashRecord || kind == kOutcomeRecord || kind == kChangeRecord;
  // Leaves `known` false, so next() passes over it like an unknown optional record, while
  // takeUnreadTable() can still give the bytes.
  if (kind == kUnreadTableRecord && !required && !outcomeSeen_) {
    // Not an item of the game's: it did nothing with the table.
    std::string table;
    if (!text(table, kMaxScoreTable, "table")) return false;
    if (in_.pos() != end) return fail(ReplayError::Kind::Damaged, "bad record length");
    unreadTable_ = std::move(table);
    return true;
  }
  if (!known) {
    // A required record cannot be passed over, as the replay would go wrong without it; an
    // optional one is jumped by its size.
    if (required) {
      in_.refuse(ReplayError::Kind::NewerFormat, "record " + std::to_string(kind));
      return false;
    }
    in_.seek(end);
    return true;
  }
  // Reads and outcomes must be marked required and hashes optional; for a change it depends on its
  // problem text, tested below.
  if (kind != kChangeRecord && required != (kind != kHashRecord)) {
    return fail(ReplayError::Kind::Damaged, "bad record");
  }
  if (outcomeSeen_) return fail(ReplayError::Kind::Damaged, "a record after the outcome");
  auto fileResult = [&](FileRead::Result& result) {
    uint8_t b = 0;
    if (!byte(b)) return false;
    if (b >= kFileResults) return fail(ReplayError::Kind::Damaged, "bad file result");
    result = static_cast<FileRead::Result>(b);
    return true;
  };
  auto fileName = [&](std::string& name) {
    if (!text(name, kMaxFileName, "file name")) return false;
    if (!goodFileName(name)) return fail(ReplayError::Kind::Damaged, "bad file name");
    return true;
  };
  if (kind == kReadRecord) {
    item.kind = ReplayItem::Kind::Read;
    item.read = ReplayRead{};
    FileRead& read = item.read.read;
    if (!text(item.read.name, kMaxPath, "file name")) return false;
    if (!goodFilePath(item.read.name)) return fail(ReplayError::Kind::Damaged, "bad file name");
    if (!fileResult(read.result)) return false;
    const bool bytes = read.result == FileRead::Result::Read;
    if (!text(bytes ? read.bytes : read.problem, bytes ? kMaxFileBytes : kMaxProblem,
              "file read")) {
      return false;
    }
  } else if (kind == kChangeRecord) {
    item.kind = ReplayItem::Kind::Change;
    item.change = ReplayChange{};
    uint8_t b = 0;
    if (!byte(b)) return false;
    if (b >= kFileChanges) return fail(ReplayError::Kind::Damaged, "bad file change");
    item.change.change = static_cast<FileChange>(b);
    if (!text(item.change.name, kMaxPath, "file name")) return false;
    if (!goodFilePath(item.change.name)) return fail(ReplayError::Kind::Damaged, "bad file name");
    if (!text(item.change.problem, kMaxMessage, "file change")) return false;
    // Required exactly when it failed, the only case a reader must know it to replay.
    if (required == item.change.problem.empty()) {
      return fail(ReplayError::Kind::Damaged, "bad record");
    }
  } else if (kind == kHashRecord) {
    item.kind = ReplayItem::Kind::Hash;
    item.hash = ShortHash{};
    // Low byte first: the bytes 78 56 34 12 give 0x12345678.
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      item.hash.combined |= static_cast<uint32_t>(b) << (8 * i);
    }
    for (uint8_t& part : item.hash.parts) {
      if (!byte(part)) return false;
    }
  } else {
    item.kind = ReplayItem::Kind::Outcome;
    item.outcome = ReplayOutcome{};
    StateHash& h = item.outcome.hash;
    for (uint64_t* part : {&h.screen, &h.console, &h.speaker, &h.files, &h.random}) {
      *part = 0;
      for (int i = 0; i < 8; ++i) {
        uint8_t b = 0;
        if (!byte(b)) return false;
        *part |= static_cast<uint64_t>(b) << (8 * i);
      }
    }
    uint64_t count = 0;
    if (!varint(count)) return false;
    if (count > kMaxFiles) return fail(ReplayError::Kind::Damaged, "too many files");
    std::string previous;
    for (uint64_t i = 0; i < count; ++i) {
      std::string name;
      FileRead file;
      if (!fileName(name) || !fileResult(file.result)) return false;
      // Names must rise strictly, as they do when written from a std::map, so a duplicate is
      // refused and the emplace below always inserts.
      if (i > 0 && name <= previous) return fail(ReplayError::Kind::Damaged, "bad file order");
      if (!text(file.bytes, file.result == FileRead::Result::Read ? kMaxFileBytes : 0,
                "file bytes")) {
        return false;
      }
      previous = name;
      item.outcome.files.emplace(std::move(name), std::move(file));
    }
    outcomeSeen_ = true;
  }
  // The fields were read against the whole file, not against the record, so an overrun of the
  // record shows only here.
  if (in_.pos() > end) return fail(ReplayError::Kind::Truncated, "a record cut short");
  if (in_.pos() != end) return fail(ReplayError::Kind::Damaged, "bad record length");
  return true;
}

// Gives the next item, taking waits from a pending run before it reads another opcode. Only the
// member that `kind` names is meaningful; the others may hold values from an earlier call.
bool ReplayCursor::next(ReplayItem& item) {
  if (ended()) return false;
  item.kind = ReplayItem::Kind::Wait;
  ReplayWait& wait = item.wait;
  wait = ReplayWait{};
  if (runLeft_ > 0) {
    --runLeft_;
    if (run_ == Run::Step) {
      wait.time = WaitTime::Step;
      wait.check = DeadlineCheck::Same;
      return true;
    }
    wait.time = WaitTime::Deadline;
    wait.check = DeadlineCheck::Hash;
    return byte(wait.hash);
  }
  // Opcodes are tested in rising ranges, so the order of the tests matters. Step changes and
  // records that give no item loop back for another opcode.
  for (;;) {
    uint8_t op = 0;
    if (!byte(op)) return false;
    if (outcomeSeen_ && op != kEnd) {
      return fail(ReplayError::Kind::Damaged, "a record after the outcome");
    }
    if (op < kDeadlineRun) {
      // The low six bits hold a count of 1 to 63, and 0 means that a varint follows: a run of 5
      // has 5 there, a run of 200 has 0 and then 200.
      uint64_t count = op & 0x3F;
      if (count == 0 && !varint(count)) return false;
      if (count == 0 || count > kMaxRun) return fail(ReplayError::Kind::Damaged, "bad run");
      wait.time = WaitTime::Step;
      wait.check = DeadlineCheck::Same;
      // Only the first wait of the run is checked by hash; the rest are checked as having the same
      // deadline.
      if (op >= kStepRunNew) {
        wait.check = DeadlineCheck::Hash;
        if (!byte(wait.hash)) return false;
      }
      run_ = Run::Step;
      // This call gives the first wait itself, so a count of 5 leaves 4.
      runLeft_ = static_cast<int64_t>(count) - 1;
      return true;
    }
    if (op < kKeyWait) {
      uint64_t count = op & 0x1F;
      if (count == 0 && !varint(count)) return false;
      if (count == 0 || count > kMaxRun) return fail(ReplayError::Kind::Damaged, "bad run");
      run_ = Run::Deadline;
      runLeft_ = static_cast<int64_t>(count) - 1;
      wait.time = WaitTime::Deadline;
      wait.check = DeadlineCheck::Hash;
      return byte(wait.hash);
    }
    if (op < 0xC0) {
      // Whole milliseconds, with 31 as the mark for a varint: 250 ms is stored as 31 and then 250,
      // and gives 250000 microseconds.
      uint64_t ms = op & 0x1F;
      if (ms == 31 && !varint(ms)) return false;
      if (ms > kMaxDelta / 1000) return fail(ReplayError::Kind::Damaged, "bad time");
      wait.time = WaitTime::Delta;
      wait.deltaMicros = static_cast<int64_t>(ms) * 1000;
      wait.keys.resize(1);
      return readKey(wait.keys.front());
    }
    if (op < 0xE0) {
      // The low bits count the plain step waits after this one, 0 to 31, so the key and the run
      // behind it share an opcode.
      run_ = Run::Step;
      runLeft_ = op & 0x1F;
      wait.time = WaitTime::Step;
      wait.check = DeadlineCheck::Same;
      wait.keys.resize(1);
      return readKey(wait.keys.front());
    }
    if (op == kFullWait) {
      uint8_t flags = 0;
      if (!byte(flags)) return false;
      // Bit 0 is the stop, bits 1-2 the time and bits 3-4 the check: 0x0D is a stop with Delta and
      // Same. The value 3 has no enumerator in either, and the top three bits must be 0.
      const int time = (flags >> 1) & 3;
      const int check = (flags >> 3) & 3;
      if ((flags & 0xE0) != 0 || time > 2 || check > 2) {
        return fail(ReplayError::Kind::Damaged, "bad wait");
      }
      wait.stop = (flags & 1) != 0;
      wait.time = static_cast<WaitTime>(time);
      wait.check = static_cast<DeadlineCheck>(check);
      if (wait.time == WaitTime::Delta) {
        uint64_t delta = 0;
        if (!varint(delta)) return false;
        if (delta > kMaxDelta) return fail(ReplayError::Kind::Damaged, "bad time");
        wait.deltaMicros = static_cast<int64_t>(delta);
      }
      if (wait.check == DeadlineCheck::Hash && !byte(wait.hash)) return false;
      uint64_t count = 0;
      if (!varint(count)) return false;
      if (count > kMaxKeys) return fail(ReplayError::Kind::Damaged, "too many keys");
      // Each key takes at least one byte, so a count beyond the bytes left is refused before the
      // vector grows.
      if (count > in_.left()) return fail(ReplayError::Kind::Truncated, "end of file");
      wait.keys.resize(static_cast<size_t>(count));
      for (RawKey& key : wait.keys) {
        if (!readKey(key)) return false;
      }
      return true;
    }
    if (op == kSetStep) {
      uint64_t step = 0;
      if (!varint(step)) return false;
      if (step == 0 || step > kMaxStep) return fail(ReplayError::Kind::Damaged, "bad step");
      // Not an item: the new step holds for the waits after it, and the caller sees it through
      // stepMicros().
      step_ = static_cast<int64_t>(step);
      continue;
    }
    if (format_ >= 2 && (op == kOptional || op == kRequired)) {
      bool known = false;
      if (!record(item, op == kRequired, known)) return false;
      if (known) return true;
      item.kind = ReplayItem::Kind::Wait;
      continue;
    }
    if (op == kEnd) {
      if (format_ >= 2 && !outcomeSeen_) return fail(ReplayError::Kind::Damaged, "no outcome");
      uint64_t status = 0;
      if (!varint(status)) return false;
      const int64_t value = unzigzag(status);
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return fail(ReplayError::Kind::Damaged, "bad status");
      }
      status_ = static_cast<int>(value);
      ended_ = true;
      return false;
    }
    return fail(ReplayError::Kind::Damaged, "unknown record");
  }
}

// `start`, `cursor` and `waits` are written only on success; `error` is reset at the start of each
// call.
bool parseReplay(std::string_view bytes, ReplayStart& start, ReplayCursor& cursor, int64_t& waits,
                 ReplayError& error) {
  error = ReplayError{};
  if (bytes.size() < sizeof kMagic ||
      bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, 4)) {
    error.kind = ReplayError::Kind::NotReplay;
    return false;
  }
  ByteReader in(bytes, sizeof kMagic);
  ReplayStart s;
  auto damaged = [&](const char* what) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = std::string(what) + " in the header";
    error.writerVersion = s.programVersion;
    return false;
  };
  auto readFailed = [&](const ReplayError& fault) {
    error = fault;
    error.writerVersion = s.programVersion;
    return false;
  };

  uint64_t v = 0;
  uint8_t b = 0;
  if (!in.varint(v)) return readFailed(in.error());
  if (v == 0) return damaged("bad format");
  const uint64_t format = v;
  // The version follows the format in every format, so that a newer file can say what wrote it.
  if (!in.varint(v)) return readFailed(in.error());
  // A bad length is not refused yet, because a file of a newer format must first be reported as
  // newer.
  const bool versionFits = v <= kMaxVersion && v <= in.left();
  if (versionFits) {
    s.programVersion = std::string(bytes.substr(in.pos(), static_cast<size_t>(v)));
    if (!printable(s.programVersion)) s.programVersion.clear();
  }
  if (format > kReplayTypedFormat) {
    error.kind = ReplayError::Kind::NewerFormat;
    error.detail = "file format " + std::to_string(format);
    error.writerVersion = s.programVersion;
    return false;
  }
  s.format = static_cast<int>(format);
  if (v > kMaxVersion) return damaged("bad version");
  if (!versionFits) {
    in.fail(ReplayError::Kind::Truncated, "end of file");
    return readFailed(in.error());
  }
  if (!printable(bytes.substr(in.pos(), static_cast<size_t>(v)))) return damaged("bad version");
  in.skip(static_cast<size_t>(v));
  if (!in.byte(b)) return readFailed(in.error());
  if (b > 2) return damaged("bad display");
  s.display = static_cast<Display>(b);
  if (!in.byte(b)) return readFailed(in.error());
  if (b > 1) return damaged("bad seed");
  if (b == 1) {
    if (!in.varint(v)) return readFailed(in.error());
    if (v > std::numeric_limits<uint32_t>::max()) return damaged("bad seed");
    s.seed = static_cast<uint32_t>(v);
  }
  if (!in.varint(v)) return readFailed(in.error());
  if (v >= static_cast<uint64_t>(kDayMicros)) return damaged("bad clock");
  s.clockAtStartMicros = static_cast<int64_t>(v);
  if (!in.varint(v)) return readFailed(in.error());
  if (v > kMaxMicros) return damaged("bad start time");
  s.startMicros = static_cast<int64_t>(v);
  if (!in.byte(s.lockFlags)) return readFailed(in.error());
  if ((s.lockFlags & ~kLockBits) != 0) return damaged("bad lock flags");
  if (!in.varint(v)) return readFailed(in.error());
  if (v == 0 || v > kMaxStep) return damaged("bad step");
  s.stepMicros = static_cast<int64_t>(v);
  if (s.format == 1) {
    if (!in.byte(b)) return readFailed(in.error());
    if (b > 1) return damaged("bad score table");
    if (b == 1) {
      if (!in.varint(v)) return readFailed(in.error());
      if (v > kMaxScoreTable) return damaged("bad score table");
      if (v > in.left()) {
        in.fail(ReplayError::Kind::Truncated, "end of file");
        return readFailed(in.error());
      }
      s.scoreTable = std::string(bytes.substr(in.pos(), static_cast<size_t>(v)));
      in.skip(static_cast<size_t>(v));
    }
  }

  const size_t first = in.pos();
  // A trial walk that finds faults before anything is replayed. It also collects what a format 2
  // header does not hold: the score table, its path and whether changes were recorded.
  ReplayCursor reader(bytes, first, s.stepMicros, s.format);
  uint64_t count = 0;
  ReplayItem item;
  while (reader.next(item)) {
    if (item.kind == ReplayItem::Kind::Read) {
      // Only the first read of the table counts. If that read failed, tableRead is still set and
      // scoreTable stays empty, so neither a later read nor the unread table fills it.
      if (!s.tableRead && lastPart(item.read.name) == "SCORE.DAT") {
        s.tableRead = true;
        s.tablePath = item.read.name;
        if (item.read.read.result == FileRead::Result::Read) s.scoreTable = item.read.read.bytes;
      }
      continue;
    }
    if (item.kind == ReplayItem::Kind::Change) s.changesRecorded = true;
    if (item.kind != ReplayItem::Kind::Wait) continue;
    // A run of step waits is counted at once rather than read wait by wait.
    count += 1 + static_cast<uint64_t>(reader.skipStepRun());
    // A run of 200 step waits arrives here as 1 plus 199 skipped. Testing inside the loop ends the
    // walk as soon as the limit is passed.
    if (count > kMaxWaits) {
      ReplayError tooMany;
      tooMany.kind = ReplayError::Kind::Damaged;
      tooMany.detail = "too many waits at byte " + std::to_string(reader.offset());
      return readFailed(tooMany);
    }
  }
  // next() returns false for the end and for a fault alike; only error() tells which it was.
  if (reader.error().kind != ReplayError::Kind::None) return readFailed(reader.error());
  if (!s.tableRead) {
    if (auto table = reader.takeUnreadTable()) s.scoreTable = std::move(table);
  }
  // The walk stopped just past the exit status, where the checksum begins. The checksum covers all
  // the bytes before it, the magic included.
  const size_t crcAt = reader.offset();
  if (bytes.size() - crcAt < 4) {
    error.kind = ReplayError::Kind::Truncated;
    return false;
  }
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[crcAt + i])) << (8 * i);
  if (stored != crc32(bytes.substr(0, crcAt))) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = "checksum";
    return false;
  }
  // Tested last, so extra bytes are named only when the recording before them is whole.
  if (bytes.size() != crcAt + 4) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = "bytes after the end";
    return false;
  }
  start = std::move(s);
  // A fresh cursor, back at the first item with the header's step, as the trial one has reached
  // the end.
  cursor = ReplayCursor(bytes, first, start.stepMicros, start.format);
  waits = static_cast<int64_t>(count);
  return true;
}

}  // namespace q2
