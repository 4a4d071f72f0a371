// The replay file's bytes, shared by its writer and its reader: the codes and limits of the
// format (docs/replay-format.md), and the primitives that write and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/replay/replay_items.h"

namespace q2::replay_bytes {

inline constexpr char kMagic[4] = {'Q', '2', 'R', 'P'};

inline constexpr uint8_t kStepRun = 0x00;      // 0x00-0x3F: step waits keeping the deadline
inline constexpr uint8_t kStepRunNew = 0x40;   // 0x40-0x7F: the same, the first with a new deadline
inline constexpr uint8_t kDeadlineRun = 0x80;  // 0x80-0x9F: waits that ran to their deadline
inline constexpr uint8_t kKeyWait = 0xA0;      // 0xA0-0xBF: one key, whole milliseconds later
inline constexpr uint8_t kStepKey = 0xC0;      // 0xC0-0xDF: one key a step later, then step waits
inline constexpr uint8_t kFullWait = 0xE0;
inline constexpr uint8_t kSetStep = 0xE1;
inline constexpr uint8_t kEnd = 0xE2;
inline constexpr uint8_t kOptional = 0xF0;  // a record a reader that does not know it passes over
inline constexpr uint8_t kRequired = 0xF1;  // a record a reader that does not know it must refuse

// The kinds of the length-prefixed records.
inline constexpr uint64_t kReadRecord = 1;
inline constexpr uint64_t kHashRecord = 2;
inline constexpr uint64_t kOutcomeRecord = 3;
inline constexpr uint64_t kChangeRecord = 4;
inline constexpr uint64_t kUnreadTableRecord = 5;
inline constexpr uint64_t kMaxRecord = uint64_t{32} << 20;
inline constexpr uint64_t kMaxFileName = 255;
inline constexpr uint64_t kMaxPath = 4096;
inline constexpr uint64_t kMaxProblem = 512;
// A lock's or write's message names the file and its lock (two paths) and the system's reason.
inline constexpr uint64_t kMaxMessage = 2 * kMaxPath + 2 * kMaxProblem;
inline constexpr int kFileChanges = 2;
inline constexpr uint64_t kMaxFileBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxFiles = 64;
inline constexpr uint8_t kLockBits = 0x70;  // Scroll, Num and Caps Lock
inline constexpr int kFileResults = 5;

inline constexpr uint64_t kMaxRun = uint64_t{1} << 40;
inline constexpr uint64_t kMaxWaits = uint64_t{1} << 62;
inline constexpr uint64_t kMaxMicros = uint64_t{1} << 53;
inline constexpr uint64_t kMaxDelta = uint64_t{1} << 40;
inline constexpr uint64_t kMaxStep = uint64_t{1} << 32;
inline constexpr uint64_t kMaxKeys = 65535;
inline constexpr uint64_t kMaxScoreTable = uint64_t{16} << 20;
inline constexpr uint64_t kMaxVersion = 64;
inline constexpr int64_t kDayMicros = int64_t{86400} * 1000000;

inline constexpr uint8_t kModifiedKey = 0x60;  // 0x60-0x6F: flags, then the scan code
inline constexpr uint8_t kTypedKey =
    0x70;  // 0x70-0x7F: flags, then the scan code and the character
inline constexpr size_t kFormatAt = sizeof kMagic;  // the format's byte (a varint below 128)

// Key flag bits in the escaped key forms.
inline constexpr uint8_t kExtended = 1;
inline constexpr uint8_t kShift = 2;
inline constexpr uint8_t kCtrl = 4;
inline constexpr uint8_t kAlt = 8;

uint32_t crc32(std::string_view bytes);

void putVarint(std::string& out, uint64_t v);
void putByte(std::string& out, uint8_t b);
void putFixed(std::string& out, uint64_t v, int bytes);
void putText(std::string& out, std::string_view text);
void putRecord(std::string& out, bool required, uint64_t kind, const std::string& payload);
uint64_t zigzag(int64_t v);
int64_t unzigzag(uint64_t v);

bool printable(std::string_view text);
bool goodFileName(std::string_view name);
std::string_view lastPart(std::string_view path);
// A path the game names a file by: its last part a file name, no NUL anywhere.
bool goodFilePath(std::string_view path);

// Reads bytes from a position on; the first fault is kept, with the byte it was met at.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(std::string_view bytes, size_t pos) : bytes_(bytes), pos_(pos) {}

  // Keeps the fault unless one was kept before; false, to return at once.
  bool fail(ReplayError::Kind kind, const std::string& detail);
  // A fault that is no place in the bytes (a newer file's record).
  void refuse(ReplayError::Kind kind, const std::string& detail);
  bool byte(uint8_t& b);
  bool varint(uint64_t& v);
  // A length, then that many bytes; longer than `max` is damage, named by `what`.
  bool text(std::string& out, uint64_t max, const char* what);

  std::string_view bytes() const { return bytes_; }
  size_t pos() const { return pos_; }
  size_t left() const { return bytes_.size() - pos_; }
  void skip(size_t n) { pos_ += n; }
  void seek(size_t pos) { pos_ = pos; }
  bool failed() const { return error_.kind != ReplayError::Kind::None; }
  const ReplayError& error() const { return error_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  ReplayError error_;
};

}  // namespace q2::replay_bytes
