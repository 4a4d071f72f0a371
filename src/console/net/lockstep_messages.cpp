/*
 * Turns lockstep messages into bytes and back, and on the guest's side rebuilds the host's file
 * outcomes and applies them. A message is one byte for its kind, then its fields in a fixed order
 * with numbers as varints and texts behind their length, so encodeLockstep and parseLockstep have
 * to change together. File parts that parse go through HostFiles::take, which joins them and
 * queues whole outcomes; next hands these out in order, and followRead or followChange turns each
 * into what the guest's game gets.
 */
#include "console/net/lockstep_messages.h"

namespace q2 {

namespace {

constexpr size_t kMaxKeys = 64;
constexpr size_t kMaxText = 8000;
constexpr size_t kMaxSharedFileBytes = size_t{1} << 20;

// Seven bits a byte, the lowest first, with the top bit set on all but the last byte: 300 goes out
// as 0xAC 0x02, and 0 as a single zero byte.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// Each read moves pos on and returns false when the bytes run out or break a rule; pos may then
// stand inside a field, so the message has to be given up.
struct Reader {
  std::string_view in;
  size_t pos = 0;
  bool byte(uint8_t& b) {
    if (pos >= in.size()) return false;
    b = static_cast<uint8_t>(in[pos++]);
    return true;
  }
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      // The tenth byte has room for bit 63 alone; anything above 1 would overflow 64 bits or ask
      // for an eleventh byte.
      if (shift == 63 && b > 1) return false;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      // A last byte of 0 after others adds nothing, so 0x80 0x00 is refused as a second spelling
      // of 0.
      if (!(b & 0x80)) return b != 0 || shift == 0;  // the shortest form only
    }
    return false;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    // The length is held against the bytes left rather than added to pos, so a huge n cannot wrap
    // around.
    if (!varint(n) || n > kMaxText || n > in.size() - pos) return false;
    s = std::string(in.substr(pos, static_cast<size_t>(n)));
    pos += static_cast<size_t>(n);
    return true;
  }
  bool done() const { return pos == in.size(); }
};

// These bits travel in the message, so both sides need the same values: Shift on a typed key is 2
// + 16 = 18.
enum KeyBits : uint8_t { kExtended = 1, kShift = 2, kCtrl = 4, kAlt = 8, kTyped = 16 };

}  // namespace

std::string encodeLockstep(const LockstepMessage& m) {
  std::string out(1, static_cast<char>(m.kind));
  switch (m.kind) {
    case LockstepMessage::Kind::Start: {
      const LockstepStart& s = m.start;
      putVarint(out, s.programVersion.size());
      out += s.programVersion;
      putVarint(out, s.seed);
      putVarint(out, static_cast<uint64_t>(s.clockAtStartMicros));
      out += static_cast<char>(s.lockFlags);
      out += static_cast<char>(s.display);
      out += static_cast<char>(s.scoreTable ? 1 : 0);
      if (s.scoreTable) {
        putVarint(out, s.scoreTable->size());
        out += *s.scoreTable;
      }
      break;
    }
    case LockstepMessage::Kind::Input:
      putVarint(out, static_cast<uint64_t>(m.at));
      putVarint(out, m.keys.size());
      for (const RawKey& k : m.keys) {
        out += static_cast<char>(k.scanCode);
        out +=
            static_cast<char>((k.extended ? kExtended : 0) | (k.shift ? kShift : 0) |
                              (k.ctrl ? kCtrl : 0) | (k.alt ? kAlt : 0) | (k.typed ? kTyped : 0));
        out += static_cast<char>(k.character);
      }
      break;
    case LockstepMessage::Kind::Hash:
      putVarint(out, static_cast<uint64_t>(m.at));
      putVarint(out, m.hash);
      break;
    case LockstepMessage::Kind::Ping:
    case LockstepMessage::Kind::Pong:
    case LockstepMessage::Kind::OutOfStep:
      putVarint(out, static_cast<uint64_t>(m.at));
      break;
    case LockstepMessage::Kind::Bye:
      break;
    case LockstepMessage::Kind::File:
      putVarint(out, m.file.seq);
      out += static_cast<char>(m.file.op);
      out += static_cast<char>(m.file.result);
      out += static_cast<char>(m.file.more ? 1 : 0);
      putVarint(out, m.file.text.size());
      out += m.file.text;
      break;
  }
  return out;
}

// On false, m may be half filled and must not be used. Texts are copied out, so m does not depend
// on `bytes` afterwards.
bool parseLockstep(std::string_view bytes, LockstepMessage& m) {
  Reader r{bytes};
  uint8_t kind = 0;
  if (!r.byte(kind)) return false;
  m = LockstepMessage{};
  uint64_t v = 0;
  // Keeps every time positive once cast to int64_t; an OutOfStep second below 0 would read as
  // still in step.
  constexpr uint64_t kMaxTime = uint64_t{1} << 50;
  switch (kind) {
    case 'S': {
      m.kind = LockstepMessage::Kind::Start;
      LockstepStart& s = m.start;
      uint8_t has = 0;
      if (!r.text(s.programVersion) || !r.varint(v) || v > UINT32_MAX) return false;
      s.seed = static_cast<uint32_t>(v);
      if (!r.varint(v) || v > kMaxTime) return false;
      s.clockAtStartMicros = static_cast<int64_t>(v);
      if (!r.byte(s.lockFlags) || !r.byte(s.display) || !r.byte(has) || has > 1) return false;
      if (has) {
        std::string table;
        if (!r.text(table)) return false;
        s.scoreTable = std::move(table);
      }
      break;
    }
    case 'I': {
      m.kind = LockstepMessage::Kind::Input;
      uint64_t n = 0;
      if (!r.varint(v) || v > kMaxTime || !r.varint(n) || n > kMaxKeys) return false;
      m.at = static_cast<int64_t>(v);
      for (uint64_t i = 0; i < n; ++i) {
        RawKey k;
        uint8_t bits = 0;
        // 31 is all five KeyBits together; a higher bit has no meaning here and fails the whole
        // message.
        if (!r.byte(k.scanCode) || !r.byte(bits) || !r.byte(k.character) || bits > 31) {
          return false;
        }
        k.extended = bits & kExtended;
        k.shift = bits & kShift;
        k.ctrl = bits & kCtrl;
        k.alt = bits & kAlt;
        k.typed = bits & kTyped;
        if (!k.typed && k.character != 0) return false;
        m.keys.push_back(k);
      }
      break;
    }
    case 'H':
      m.kind = LockstepMessage::Kind::Hash;
      if (!r.varint(v) || v > kMaxTime || !r.varint(m.hash)) return false;
      m.at = static_cast<int64_t>(v);
      break;
    case 'P':
    case 'O':
    case 'X':
      m.kind = static_cast<LockstepMessage::Kind>(kind);
      if (!r.varint(v) || v > kMaxTime) return false;
      m.at = static_cast<int64_t>(v);
      break;
    case 'B':
      m.kind = LockstepMessage::Kind::Bye;
      break;
    case 'F': {
      m.kind = LockstepMessage::Kind::File;
      uint8_t op = 0;
      uint8_t more = 0;
      // Only op 0 may carry a result other than 0, and none above TooLarge, which bounds the value
      // followRead casts to the enum.
      if (!r.varint(m.file.seq) || m.file.seq > kMaxTime || !r.byte(op) || op > 2 ||
          !r.byte(m.file.result) || !r.byte(more) || more > 1 || !r.text(m.file.text) ||
          m.file.text.size() > kLockstepFilePart ||
          m.file.result > (op == 0 ? static_cast<uint8_t>(FileRead::Result::TooLarge) : 0)) {
        return false;
      }
      m.file.op = static_cast<LockstepFile::Op>(op);
      m.file.more = more == 1;
      break;
    }
    default:
      return false;
  }
  // Bytes left over after the last field make the message unreadable too.
  return r.done();
}

// All parts of one outcome share its seq, and heard_ moves on only when the last has come. Parts
// have no index of their own: they are joined in the order they arrive.
HostFiles::Took HostFiles::take(LockstepFile part) {
  if (part.seq != heard_) return Took::Ignored;
  if (part_.more) {
    if (part.op != part_.op || part.result != part_.result) return Took::Ignored;
    part_.text += part.text;
    part_.more = part.more;
  } else {
    part_ = std::move(part);
  }
  // Checked before the outcome can be queued, on the joined text: 1048576 bytes pass, one more
  // does not.
  if (part_.text.size() > kMaxSharedFileBytes) return Took::TooLong;
  if (part_.more) return Took::Taken;
  complete_.push_back(std::move(part_));
  part_ = LockstepFile{};
  ++heard_;
  return Took::Taken;
}

// The queue must not be empty; hostFile waits for that before it calls.
LockstepFile HostFiles::next() {
  LockstepFile out = std::move(complete_.front());
  complete_.pop_front();
  return out;
}

LockstepFile::Op fileOpOf(FileChange change) {
  return change == FileChange::Lock ? LockstepFile::Op::Lock : LockstepFile::Op::Write;
}

// A failed read leaves bytes empty and so returns true: the guest gets the host's failure as its
// own. False means the host's bytes exceed the guest's limit.
bool followRead(LockstepFile outcome, size_t maxBytes, FileRead& read) {
  read = FileRead{};
  read.result = static_cast<FileRead::Result>(outcome.result);
  (read.result == FileRead::Result::Read ? read.bytes : read.problem) = std::move(outcome.text);
  return read.bytes.size() <= maxBytes;
}

std::string followChange(FileChange change, const LockstepFile& outcome,
                         const std::function<std::string()>& make) {
  // An empty text means the host's write succeeded. make runs for its effects alone, as its result
  // is dropped; after a lock or a failed write it does not run.
  if (change == FileChange::Write && outcome.text.empty()) make();
  return outcome.text;
}

}  // namespace q2
