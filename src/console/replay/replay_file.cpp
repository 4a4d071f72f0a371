/*
 * Encodes a game session as a compact byte stream and decodes it again. ReplayWriter puts the
 * header out in its constructor, gathers similar waits into one pending run, and writes that run
 * when something else arrives; finish() adds the outcome, the end code and a checksum.
 * parseReplay() checks the header, walks the whole body once with a ReplayCursor, compares the
 * checksum, and only then hands out a new cursor placed at the first item. That cursor unfolds
 * runs into single waits. Writer and cursor must agree on each code range and on the order of
 * fields.
 */
#include "console/replay/replay_file.h"

#include <array>
#include <cmath>
#include <limits>

namespace q2 {

namespace {

constexpr char kMagic[4] = {'Q', '2', 'R', 'P'};

// Codes below 0xE0 carry a small number in their low bits. In the step and deadline runs it is the
// count, and zero there says that a varint count follows.
constexpr uint8_t kStepRun = 0x00;      // 0x00-0x3F: step waits keeping the deadline
constexpr uint8_t kStepRunNew = 0x40;   // 0x40-0x7F: the same, the first with a new deadline
constexpr uint8_t kDeadlineRun = 0x80;  // 0x80-0x9F: waits that ran to their deadline
constexpr uint8_t kKeyWait = 0xA0;      // 0xA0-0xBF: one key, whole milliseconds later
constexpr uint8_t kStepKey = 0xC0;      // 0xC0-0xDF: one key a step later, then step waits
constexpr uint8_t kFullWait = 0xE0;
constexpr uint8_t kSetStep = 0xE1;
constexpr uint8_t kEnd = 0xE2;
constexpr uint8_t kOptional = 0xF0;  // a record a reader that does not know it passes over
constexpr uint8_t kRequired = 0xF1;  // a record a reader that does not know it must refuse

// The kinds of the length-prefixed records.
constexpr uint64_t kReadRecord = 1;
constexpr uint64_t kHashRecord = 2;
constexpr uint64_t kOutcomeRecord = 3;
constexpr uint64_t kChangeRecord = 4;
constexpr uint64_t kUnreadTableRecord = 5;
// The size limits are tested before a payload is copied, so a damaged length cannot ask for a huge
// allocation.
constexpr uint64_t kMaxRecord = uint64_t{32} << 20;
constexpr uint64_t kMaxFileName = 255;
constexpr uint64_t kMaxPath = 4096;
constexpr uint64_t kMaxProblem = 512;
// A lock's or write's message names the file and its lock (two paths) and the system's reason.
constexpr uint64_t kMaxMessage = 2 * kMaxPath + 2 * kMaxProblem;
constexpr int kFileChanges = 2;
constexpr uint64_t kMaxFileBytes = uint64_t{16} << 20;
constexpr uint64_t kMaxFiles = 64;
constexpr uint8_t kLockBits = 0x70;  // Scroll, Num and Caps Lock
constexpr int kFileResults = 5;

constexpr uint64_t kMaxRun = uint64_t{1} << 40;
// One run adds at most 2^40 to a total that was within 2^62, so the sum stays inside int64_t when
// parseReplay() tests it.
constexpr uint64_t kMaxWaits = uint64_t{1} << 62;
// Up to 2^53 every whole number is exact in a double.
constexpr uint64_t kMaxMicros = uint64_t{1} << 53;
constexpr uint64_t kMaxDelta = uint64_t{1} << 40;
constexpr uint64_t kMaxStep = uint64_t{1} << 32;
constexpr uint64_t kMaxKeys = 65535;
constexpr uint64_t kMaxScoreTable = uint64_t{16} << 20;
constexpr uint64_t kMaxVersion = 64;
constexpr int64_t kDayMicros = int64_t{86400} * 1000000;

constexpr uint8_t kModifiedKey = 0x60;  // 0x60-0x6F: flags, then the scan code
constexpr uint8_t kTypedKey = 0x70;     // 0x70-0x7F: flags, then the scan code and the character
// finish() overwrites this one byte in place, which works only while the format number fits a
// single varint byte.
constexpr size_t kFormatAt = sizeof kMagic;  // the format's byte (a varint below 128)

// Key flag bits in the escaped key forms.
constexpr uint8_t kExtended = 1;
constexpr uint8_t kShift = 2;
constexpr uint8_t kCtrl = 4;
constexpr uint8_t kAlt = 8;

// The common reflected CRC-32, as zip files use it. The table is built on the first call and
// shared by later ones.
uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02,
// and 0 is the single byte 00.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putByte(std::string& out, uint8_t b) {
  out.push_back(static_cast<char>(b));
}

// Maps small negative numbers to small unsigned ones so that they stay short as varints: a status
// of -1 is stored as 1, and 1 as 2.
uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// Lowest byte first; the cast keeps just the low eight bits of each shifted value.
void putFixed(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void putText(std::string& out, std::string_view text) {
  putVarint(out, text.size());
  out.append(text);
}

void putRecord(std::string& out, bool required, uint64_t kind, const std::string& payload) {
  putByte(out, required ? kRequired : kOptional);
  putVarint(out, kind);
  putVarint(out, payload.size());
  out += payload;
}

bool printable(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool goodFileName(std::string_view name) {
  // The view is given its length of 2 because a plain string literal would end at the NUL and the
  // search would miss it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string_view lastPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path the game names a file by: its last part a file name, no NUL anywhere.
bool goodFilePath(std::string_view path) {
  return goodFileName(lastPart(path)) && path.find('\0') == std::string_view::npos;
}

}  // namespace

int64_t deadlineMicros(double deadline) {
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // up at the largest value together with the infinities.
  if (!(std::fabs(deadline) < 1e15)) return std::numeric_limits<int64_t>::max();
  // Rounds up so that the result is never before the deadline: 1.0000001 seconds gives 1000001.
  // The product itself may have been rounded down, so the loop then steps up until dividing back
  // no longer falls short.
  auto micros = static_cast<int64_t>(std::ceil(deadline * 1e6));
  while (static_cast<double>(micros) / 1e6 < deadline) ++micros;
  return micros;
}

// Keeps the low 32 bits of the combined hash and the low byte of each part. The order of the list
// decides which byte stands for which part, so a change here would make existing replays compare
// the wrong ones.
ShortHash shortHash(const StateHash& hash) {
  ShortHash out;
  out.combined = static_cast<uint32_t>(hash.combined());
  const uint64_t parts[] = {hash.screen, hash.console, hash.speaker, hash.files, hash.random};
  for (size_t i = 0; i < out.parts.size(); ++i) out.parts[i] = static_cast<uint8_t>(parts[i]);
  return out;
}

// The multiplication carries the low bits upwards, so the top byte depends on the whole number: 0
// gives 0x00, 1 gives 0x9E and 2 gives 0x3C. With only 256 results, different deadlines can share
// one.
uint8_t deadlineHash(int64_t micros) {
  return static_cast<uint8_t>((static_cast<uint64_t>(micros) * 0x9E3779B97F4A7C15ULL) >> 56);
}

// --- writing -----------------------------------------------------------------------------------

ReplayWriter::ReplayWriter(const ReplayStart& start) {
  out_.append(kMagic, sizeof kMagic);
  putVarint(out_, kReplayFormat);
  // Cut to the length the reader accepts; parseReplay() calls a longer version damage.
  const std::string version = start.programVersion.substr(0, kMaxVersion);
  putVarint(out_, version.size());
  out_ += version;
  putByte(out_, static_cast<uint8_t>(start.display));
  putByte(out_, start.seed ? 1 : 0);
  if (start.seed) putVarint(out_, *start.seed);
  putVarint(out_, static_cast<uint64_t>(start.clockAtStartMicros));
  putVarint(out_, static_cast<uint64_t>(start.startMicros));
  // Other flag bits are masked off because parseReplay() refuses a header that has them.
  putByte(out_, start.lockFlags & kLockBits);
  putVarint(out_, static_cast<uint64_t>(start.stepMicros));
}

void ReplayWriter::addRead(const ReplayRead& read) {
  // The pending waits happened before this read. Without writing them first, the read would come
  // too early on playback.
  flush();
  std::string payload;
  putText(payload, read.name);
  putByte(payload, static_cast<uint8_t>(read.read.result));
  // The result byte just written tells the reader whether this text is the file's contents or the
  // reason it could not be read.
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
      // Nothing is written here, because the outcome has to be the last record before the end
      // code; finish() writes the one it is given.
      outcome_ = item.outcome;
      break;
  }
}

// A plain key takes one byte, with 0x80 added for an extended one: scan code 0x48 is 48, or C8
// when extended. Modifiers, a typed character or a scan code from 0x60 up need the escaped form:
// 0x1E with Shift is 62 1E, and with the typed character 0x41 it is 72 1E 41.
void ReplayWriter::putKey(const RawKey& key) {
  const bool mods = key.shift || key.ctrl || key.alt;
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
    // Remembered so that finish() can raise the format number; the cursor refuses typed keys in
    // older formats.
    typedKeys_ = true;
  }
}

// Writes the pending run, if there is one, and clears it. Each method that appends to the body
// directly must call this first, or the items would change order.
void ReplayWriter::flush() {
  if (run_ == Run::Step) {
    const auto count = static_cast<uint64_t>(runCount_);
    // Five waits become 05, or 45 and a hash byte when the first had a new deadline. From 64 on
    // the low bits are zero and the count follows: 300 waits are 00 AC 02.
    putByte(out_,
            static_cast<uint8_t>((runHashed_ ? kStepRunNew : kStepRun) | (count < 64 ? count : 0)));
    if (count >= 64) putVarint(out_, count);
    if (runHashed_) putByte(out_, runHash_);
  } else if (run_ == Run::Deadline) {
    const auto count = static_cast<uint64_t>(runCount_);
    putByte(out_, static_cast<uint8_t>(kDeadlineRun | (count < 32 ? count : 0)));
    if (count >= 32) putVarint(out_, count);
    // Each wait of a deadline run has its own hash byte, so three waits are 83 followed by three
    // hashes.
    out_ += runHashes_;
    runHashes_.clear();
  } else if (run_ == Run::StepKey) {
    // The low bits count the step waits after the key, not the key's own wait: a key followed by
    // four waits has runCount_ 5 and is written as C4.
    putByte(out_, static_cast<uint8_t>(kStepKey | (runCount_ - 1)));
    putKey(runKey_);
  }
  run_ = Run::None;
  runCount_ = 0;
}

// Tries the shortest forms first: extending a pending run, starting one, then a single key after
// whole milliseconds, and at last the full form, which can hold any combination of stop, time,
// check and keys. A wait that joins a run is not in out_ until the next flush().
void ReplayWriter::add(const ReplayWait& wait) {
  ++waits_;
  const bool plain = !wait.stop && wait.keys.empty();
  if (plain && wait.time == WaitTime::Step && wait.check != DeadlineCheck::None) {
    // Only a wait with the same deadline can join. A new deadline needs its own hash byte, and a
    // run has room for one at its front.
    if (wait.check == DeadlineCheck::Same && run_ == Run::Step &&
        static_cast<uint64_t>(runCount_) < kMaxRun) {
      ++runCount_;
      return;
    }
    // The code has five bits for runCount_ - 1, so 32 is the largest count it can hold; the next
    // wait starts a separate step run.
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
    // A deadline run takes waits with different hashes, since the hashes are gathered beside the
    // count.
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
    // Held back rather than written, so that the step waits which often follow a key can share its
    // byte.
    run_ = Run::StepKey;
    runCount_ = 1;
    runKey_ = wait.keys.front();
    return;
  }
  // The short form stores whole milliseconds and no deadline check, so a delta such as 1500
  // microseconds goes to the full form below.
  if (!wait.stop && wait.keys.size() == 1 && wait.time == WaitTime::Delta &&
      wait.check == DeadlineCheck::None && wait.deltaMicros >= 0 && wait.deltaMicros % 1000 == 0 &&
      static_cast<uint64_t>(wait.deltaMicros) <= kMaxDelta) {
    const auto ms = static_cast<uint64_t>(wait.deltaMicros / 1000);
    // 12 ms is AC, then the key. The value 31 is the mark for a varint, so 31 ms itself is written
    // as BF 1F and 40 ms as BF 28.
    putByte(out_, static_cast<uint8_t>(kKeyWait | (ms < 31 ? ms : 31)));
    if (ms >= 31) putVarint(out_, ms);
    putKey(wait.keys.front());
    return;
  }
  // Bit 0 is the stop, bits 1-2 the time and bits 3-4 the check; the cursor unpacks the same
  // layout and refuses the upper three bits.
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

void ReplayWriter::setStep(int64_t micros) {
  // Step waits still pending were made with the old step and must stand before the change.
  flush();
  putByte(out_, kSetStep);
  putVarint(out_, static_cast<uint64_t>(micros));
}

std::string ReplayWriter::finish(int status, const ReplayOutcome& outcome) {
  flush();
  std::string payload;
  const StateHash& h = outcome.hash;
  // Forty bytes in this fixed order, with no names or lengths; record() reads them back in the
  // same one.
  for (const uint64_t part : {h.screen, h.console, h.speaker, h.files, h.random}) {
    putFixed(payload, part, 8);
  }
  putVarint(payload, outcome.files.size());
  // The reader refuses names that are not strictly ascending, so the order in which the files are
  // walked is part of the format.
  for (const auto& [name, file] : outcome.files) {
    putText(payload, name);
    putByte(payload, static_cast<uint8_t>(file.result));
    // Results other than Read store an empty text, the only length the reader allows for them.
    putText(payload, file.result == FileRead::Result::Read ? std::string_view(file.bytes) : "");
  }
  putRecord(out_, true, kOutcomeRecord, payload);
  // Must come before the checksum is computed, since the format byte is among the bytes it covers.
  if (typedKeys_) out_[kFormatAt] = static_cast<char>(kReplayTypedFormat);
  putByte(out_, kEnd);
  putVarint(out_, zigzag(status));
  // Covers everything from the magic through the status. The four bytes then go out lowest first,
  // after the value is taken, so they are not part of it.
  const uint32_t crc = crc32(out_);
  for (int i = 0; i < 4; ++i) putByte(out_, static_cast<uint8_t>(crc >> (8 * i)));
  return out_;
}

// --- reading -----------------------------------------------------------------------------------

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
    : bytes_(bytes), format_(format), pos_(offset), step_(stepMicros) {}

// Keeps the first fault, which is nearest the cause, and ends the cursor so that later calls to
// next() return false instead of reading on from a bad position.
bool ReplayCursor::fail(ReplayError::Kind kind, const std::string& detail) {
  if (error_.kind == ReplayError::Kind::None) {
    error_.kind = kind;
    error_.detail = detail + " at byte " + std::to_string(pos_);
  }
  ended_ = true;
  return false;
}

bool ReplayCursor::byte(uint8_t& b) {
  if (pos_ >= bytes_.size()) return fail(ReplayError::Kind::Truncated, "end of file");
  b = static_cast<uint8_t>(bytes_[pos_++]);
  return true;
}

bool ReplayCursor::varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = 0;
    if (!byte(b)) return false;
    // Nine bytes fill bits 0 to 62, so the tenth can add only the value 1. A continued tenth byte
    // is caught here too, as it is at least 0x80.
    if (shift == 63 && b > 1) return fail(ReplayError::Kind::Damaged, "number too large");
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return fail(ReplayError::Kind::Damaged, "number too long");
}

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
  // The codes 0x80-0xDF were handled above, so the first test refuses 0xE0 and up. Typed keys
  // count as damage in a format that did not have them.
  if (b >= kTypedKey + 0x10 || (b >= kTypedKey && format_ < kReplayTypedFormat)) {
    return fail(ReplayError::Kind::Damaged, "bad key");
  }
  key.extended = (b & kExtended) != 0;
  key.shift = (b & kShift) != 0;
  key.ctrl = (b & kCtrl) != 0;
  key.alt = (b & kAlt) != 0;
  if (!byte(key.scanCode)) return false;
  key.typed = b >= kTypedKey;
  // A typed key has one more byte; the others are complete here.
  return !key.typed || byte(key.character);
}

// Hands out waits only and passes over reads, hashes, changes and the outcome, for callers that
// need just the timing and keys.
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

bool ReplayCursor::text(std::string& out, uint64_t max, const char* what) {
  uint64_t size = 0;
  if (!varint(size)) return false;
  if (size > max) return fail(ReplayError::Kind::Damaged, std::string("bad ") + what);
  if (size > bytes_.size() - pos_) return fail(ReplayError::Kind::Truncated, "end of file");
  out.assign(bytes_.substr(pos_, size));
  pos_ += size;
  return true;
}

// Reads one length-prefixed record after its code byte. A true result with `known` true means that
// item was filled; with `known` false the record was taken in or passed over and the caller goes
// on to the next code. False means a fault.
bool ReplayCursor::record(ReplayItem& item, bool required, bool& known) {
  uint64_t kind = 0;
  uint64_t size = 0;
  if (!varint(kind) || !varint(size)) return false;
  if (size > kMaxRecord) return fail(ReplayError::Kind::Damaged, "bad record");
  if (size > bytes_.size() - pos_) return fail(ReplayError::Kind::Truncated, "end of file");
  // The size was just checked against the bytes left, so this position lies within the file. A
  // known record has to end exactly here.
  const size_t end = pos_ + size;
  known =
      kind == kReadRecord || kind == kHashRecord || kind == kOutcomeRecord || kind == kChangeRecord;
  if (kind == kUnreadTableRecord && !required && !outcomeSeen_) {
    // Not an item of the game's: it did nothing with the table.
    std::string table;
    if (!text(table, kMaxScoreTable, "table")) return false;
    if (pos_ != end) return fail(ReplayError::Kind::Damaged, "bad record length");
    unreadTable_ = std::move(table);
    return true;
  }
  if (!known) {
    // Set without fail() because the byte position would say nothing useful: the file may be
    // whole, but needs a reader that knows the record.
    if (required) {
      error_.kind = ReplayError::Kind::NewerFormat;
      error_.detail = "record " + std::to_string(kind);
      ended_ = true;
      return false;
    }
    pos_ = end;
    return true;
  }
  // Reads and outcomes must be marked required and hashes optional. Changes may be either, and are
  // checked below once their problem text is known.
  if (kind != kChangeRecord && required != (kind != kHashRecord)) {
    return fail(ReplayError::Kind::Damaged, "bad record");
  }
  if (outcomeSeen_) return fail(ReplayError::Kind::Damaged, "a record after the outcome");
  auto fileResult = [&](FileRead::Result& result) {
    uint8_t b = 0;
    if (!byte(b)) return false;
    // Checked before the cast, so that no value outside the known results reaches the enum.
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
    // The result picks both the destination and the limit: contents up to 16 MiB, or a problem of
    // at most 512 bytes.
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
      // Strictly ascending also rules out duplicates, which emplace() would otherwise drop without
      // notice.
      if (i > 0 && name <= previous) return fail(ReplayError::Kind::Damaged, "bad file order");
      if (!text(file.bytes, file.result == FileRead::Result::Read ? kMaxFileBytes : 0,
                "file bytes")) {
        return false;
      }
      previous = name;
      item.outcome.files.emplace(std::move(name), std::move(file));
    }
    // From now on next() accepts nothing but the end code.
    outcomeSeen_ = true;
  }
  // The reads above are bounded by the file, not by this record, so they can run on into the bytes
  // after it. Both directions are checked: past the end is a record cut short, before it means
  // bytes left over.
  if (pos_ > end) return fail(ReplayError::Kind::Truncated, "a record cut short");
  if (pos_ != end) return fail(ReplayError::Kind::Damaged, "bad record length");
  return true;
}

// Gives the next item, first from a run already begun and otherwise by decoding codes until one
// yields an item. False means either the regular end or a fault; error() tells which.
bool ReplayCursor::next(ReplayItem& item) {
  if (ended_) return false;
  item.kind = ReplayItem::Kind::Wait;
  ReplayWait& wait = item.wait;
  wait = ReplayWait{};
  // The later waits of a step run always say Same, even when the first had a hash. Those of a
  // deadline run each read their own hash byte here.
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
  for (;;) {
    uint8_t op = 0;
    if (!byte(op)) return false;
    if (outcomeSeen_ && op != kEnd) {
      return fail(ReplayError::Kind::Damaged, "a record after the outcome");
    }
    // Covers both kinds of step run. For example, 43 and a hash byte give one wait with that hash
    // now and leave two Same waits in runLeft_.
    if (op < kDeadlineRun) {
      uint64_t count = op & 0x3F;
      if (count == 0 && !varint(count)) return false;
      // A varint can also say zero, which would leave runLeft_ at -1, so it is refused.
      if (count == 0 || count > kMaxRun) return fail(ReplayError::Kind::Damaged, "bad run");
      wait.time = WaitTime::Step;
      wait.check = DeadlineCheck::Same;
      if (op >= kStepRunNew) {
        wait.check = DeadlineCheck::Hash;
        if (!byte(wait.hash)) return false;
      }
      run_ = Run::Step;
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
      uint64_t ms = op & 0x1F;
      if (ms == 31 && !varint(ms)) return false;
      // Tested in milliseconds before the multiplication, so the product cannot exceed kMaxDelta.
      if (ms > kMaxDelta / 1000) return fail(ReplayError::Kind::Damaged, "bad time");
      wait.time = WaitTime::Delta;
      wait.deltaMicros = static_cast<int64_t>(ms) * 1000;
      wait.keys.resize(1);
      return readKey(wait.keys.front());
    }
    if (op < 0xE0) {
      run_ = Run::Step;
      // C4 gives the key's wait now and leaves four plain step waits; C0 leaves none.
      runLeft_ = op & 0x1F;
      wait.time = WaitTime::Step;
      wait.check = DeadlineCheck::Same;
      wait.keys.resize(1);
      return readKey(wait.keys.front());
    }
    if (op == kFullWait) {
      uint8_t flags = 0;
      if (!byte(flags)) return false;
      const int time = (flags >> 1) & 3;
      const int check = (flags >> 3) & 3;
      // Two bits could hold 3, which neither enum uses here. A flag byte of 0x0B, for instance, is
      // a stop with time 1 and check 1.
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
      // Each key takes at least one byte, so a larger count cannot be met; finding that out first
      // avoids growing the list for nothing.
      if (count > bytes_.size() - pos_) return fail(ReplayError::Kind::Truncated, "end of file");
      wait.keys.resize(count);
      for (RawKey& key : wait.keys) {
        if (!readKey(key)) return false;
      }
      return true;
    }
    if (op == kSetStep) {
      uint64_t step = 0;
      if (!varint(step)) return false;
      if (step == 0 || step > kMaxStep) return fail(ReplayError::Kind::Damaged, "bad step");
      step_ = static_cast<int64_t>(step);
      // A new step is not an item, so the loop goes on to the code behind it.
      continue;
    }
    // Format 1 has no records, so these codes fall through to the fault at the bottom there.
    if (format_ >= 2 && (op == kOptional || op == kRequired)) {
      bool known = false;
      if (!record(item, op == kRequired, known)) return false;
      if (known) return true;
      item.kind = ReplayItem::Kind::Wait;
      continue;
    }
    if (op == kEnd) {
      // From format 2 on a replay without an outcome is refused, even if it is otherwise complete.
      if (format_ >= 2 && !outcomeSeen_) return fail(ReplayError::Kind::Damaged, "no outcome");
      uint64_t status = 0;
      if (!varint(status)) return false;
      const int64_t value = unzigzag(status);
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return fail(ReplayError::Kind::Damaged, "bad status");
      }
      status_ = static_cast<int>(value);
      // Ends without a fault, with pos_ just behind the status; parseReplay() relies on that to
      // find the checksum.
      ended_ = true;
      return false;
    }
    return fail(ReplayError::Kind::Damaged, "unknown record");
  }
}

// Checks the entire file before giving anything out: `start`, `cursor` and `waits` are assigned
// only at the very end and stay as they were on failure, while `error` is always reset first.
bool parseReplay(std::string_view bytes, ReplayStart& start, ReplayCursor& cursor, int64_t& waits,
                 ReplayError& error) {
  error = ReplayError{};
  if (bytes.size() < sizeof kMagic ||
      bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, 4)) {
    error.kind = ReplayError::Kind::NotReplay;
    return false;
  }
  // The step and format are placeholders for reading the header; both are replaced before the body
  // is read.
  ReplayCursor reader(bytes, sizeof kMagic, 1000, kReplayFormat);
  ReplayStart s;
  auto damaged = [&](const char* what) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = std::string(what) + " in the header";
    error.writerVersion = s.programVersion;
    return false;
  };
  auto readFailed = [&] {
    error = reader.error();
    error.writerVersion = s.programVersion;
    return false;
  };

  uint64_t v = 0;
  uint8_t b = 0;
  if (!reader.varint(v)) return readFailed();
  if (v == 0) return damaged("bad format");
  const uint64_t format = v;
  // The version follows the format in every format, so that a newer file can say what wrote it.
  if (!reader.varint(v)) return readFailed();
  // Noted now but judged after the format test, so that a newer file is reported as newer even if
  // its version text is not acceptable here.
  const bool versionFits = v <= kMaxVersion && v <= bytes.size() - reader.pos_;
  if (versionFits) {
    s.programVersion = std::string(bytes.substr(reader.pos_, v));
    // The text goes into error messages, so a version with control characters is left out of them.
    if (!printable(s.programVersion)) s.programVersion.clear();
  }
  // Nothing behind the version is read for a newer format, because its layout is unknown.
  if (format > kReplayTypedFormat) {
    error.kind = ReplayError::Kind::NewerFormat;
    error.detail = "file format " + std::to_string(format);
    error.writerVersion = s.programVersion;
    return false;
  }
  s.format = static_cast<int>(format);
  if (v > kMaxVersion) return damaged("bad version");
  if (!versionFits) {
    reader.fail(ReplayError::Kind::Truncated, "end of file");
    return readFailed();
  }
  if (!printable(bytes.substr(reader.pos_, v))) return damaged("bad version");
  reader.pos_ += v;
  if (!reader.byte(b)) return readFailed();
  if (b > 2) return damaged("bad display");
  s.display = static_cast<Display>(b);
  if (!reader.byte(b)) return readFailed();
  if (b > 1) return damaged("bad seed");
  if (b == 1) {
    if (!reader.varint(v)) return readFailed();
    if (v > std::numeric_limits<uint32_t>::max()) return damaged("bad seed");
    s.seed = static_cast<uint32_t>(v);
  }
  if (!reader.varint(v)) return readFailed();
  // Microseconds within one day, so the largest value accepted is 86399999999.
  if (v >= static_cast<uint64_t>(kDayMicros)) return damaged("bad clock");
  s.clockAtStartMicros = static_cast<int64_t>(v);
  if (!reader.varint(v)) return readFailed();
  if (v > kMaxMicros) return damaged("bad start time");
  s.startMicros = static_cast<int64_t>(v);
  if (!reader.byte(s.lockFlags)) return readFailed();
  if ((s.lockFlags & ~kLockBits) != 0) return damaged("bad lock flags");
  if (!reader.varint(v)) return readFailed();
  if (v == 0 || v > kMaxStep) return damaged("bad step");
  s.stepMicros = static_cast<int64_t>(v);
  // Format 1 keeps the score table in the header; later formats take it from the read records or
  // the unread-table record below.
  if (s.format == 1) {
    if (!reader.byte(b)) return readFailed();
    if (b > 1) return damaged("bad score table");
    if (b == 1) {
      if (!reader.varint(v)) return readFailed();
      if (v > kMaxScoreTable) return damaged("bad score table");
      if (v > bytes.size() - reader.pos_) {
        reader.fail(ReplayError::Kind::Truncated, "end of file");
        return readFailed();
      }
      s.scoreTable = std::string(bytes.substr(reader.pos_, v));
      reader.pos_ += v;
    }
  }

  // Remembered so that the cursor handed out can begin here again after this pass has used up the
  // reader.
  const size_t first = reader.pos_;
  reader.step_ = s.stepMicros;
  reader.format_ = s.format;
  uint64_t count = 0;
  ReplayItem item;
  while (reader.next(item)) {
    if (item.kind == ReplayItem::Kind::Read) {
      // Only the first read of the table counts, whatever its folder. If that read failed,
      // tableRead is still set but scoreTable stays as it was.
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
    count +=
        1 + static_cast<uint64_t>(reader.run_ == ReplayCursor::Run::Step ? reader.runLeft_ : 0);
    // For a run of 300, next() returned the first wait and left 299, so 300 were just added;
    // clearing the rest skips the others. Deadline runs cannot be skipped this way, as each wait
    // has a hash byte to read.
    if (reader.run_ == ReplayCursor::Run::Step) reader.runLeft_ = 0;
    if (count > kMaxWaits) {
      reader.fail(ReplayError::Kind::Damaged, "too many waits");
      break;
    }
  }
  // The loop ends alike for the end code and for a fault, so the error has to be looked at here.
  if (reader.error().kind != ReplayError::Kind::None) return readFailed();
  // Used only if the game never read the table; otherwise the recorded read is what it saw.
  if (!s.tableRead && reader.unreadTable_) s.scoreTable = std::move(reader.unreadTable_);
  const size_t crcAt = reader.pos_;
  if (bytes.size() - crcAt < 4) {
    error.kind = ReplayError::Kind::Truncated;
    return false;
  }
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[crcAt + i])) << (8 * i);
  // Compared only now because the checksum's place is known only after the body has been walked to
  // its end code.
  if (stored != crc32(bytes.substr(0, crcAt))) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = "checksum";
    return false;
  }
  // The checksum must be the last thing in the file; it does not cover anything behind itself.
  if (bytes.size() != crcAt + 4) {
    error.kind = ReplayError::Kind::Damaged;
    error.detail = "bytes after the end";
    return false;
  }
  start = std::move(s);
  // Takes the step and format from `start`, since `s` has been moved from.
  cursor = ReplayCursor(bytes, first, start.stepMicros, start.format);
  waits = static_cast<int64_t>(count);
  return true;
}

}  // namespace q2
