// What a replay file holds: how a run started and what every wait of the console returned, which
// is the whole of what the game cannot compute by itself. docs/replay-format.md gives the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.h"
#include "console/screen.h"
#include "console/state_hash.h"

namespace q2 {

// What the writer writes; a reader also plays format 1 (which kept only the table at start and
// let the replaying game read the files itself).
constexpr int kReplayFormat = 2;
// What the writer writes when a key carries the character its keyboard typed (a layout's letter,
// an online host's E S D F): format 2 with that one form of key more, so that a reader of format
// 2 refuses the file as newer rather than play it wrong.
constexpr int kReplayTypedFormat = 3;

struct ReplayStart {
  int format = kReplayFormat;
  std::string programVersion;
  Display display = Display::Ega;
  std::optional<uint32_t> seed;    // --seed, when the run had one
  int64_t clockAtStartMicros = 0;  // time of day when the console clock was 0
  int64_t startMicros = 0;         // the console clock before the first wait
  uint8_t lockFlags = 0;           // the lock keys at start, as BIOS flag bits
  int64_t stepMicros = 1000;       // the first step of step waits
  // SCORE.DAT as the game found it; none when absent. Format 2 keeps the table in its reads
  // instead: the first read of SCORE.DAT, when it read a table; or, when the game never read
  // it, the table its folder held at its end.
  std::optional<std::string> scoreTable;
  bool tableRead = false;  // format 2: the recording has a read of SCORE.DAT
  std::string tablePath;   // its path, as the recorded game named it
  // Format 2: the recording keeps the game's locks and writes of files (a writer before them
  // kept none, and its replays make them).
  bool changesRecorded = false;
};

// How a wait's returned time follows from what the replaying program knows.
enum class WaitTime : uint8_t {
  Step,      // the previous wait's time plus the current step
  Deadline,  // the deadline the wait was asked for, rounded up to the microsecond
  Delta,     // the previous wait's time plus `deltaMicros`
};

// What a replay checks of the deadline a wait is asked for.
enum class DeadlineCheck : uint8_t { None, Same, Hash };

struct ReplayWait {
  WaitTime time = WaitTime::Step;
  int64_t deltaMicros = 0;
  DeadlineCheck check = DeadlineCheck::None;  // Same: the previous wait's deadline
  uint8_t hash = 0;                           // Hash: deadlineHash of the deadline
  std::vector<RawKey> keys;
  bool stop = false;  // the wait returned false: the user ended the program
};

// What a recording keeps of the state hash every second: 32 bits of the whole, which a changed
// state fails, and 8 bits of each part, which name what changed.
struct ShortHash {
  uint32_t combined = 0;
  std::array<uint8_t, 5> parts{};  // screen, console, speaker, files, random
  bool operator==(const ShortHash&) const = default;
};
ShortHash shortHash(const StateHash& hash);

// How the recorded run ended, beyond its status: the whole state hash, and each file as the game
// last read or wrote it (SCORE.DAT: the table it saved).
struct ReplayOutcome {
  StateHash hash;
  std::map<std::string, FileRead> files;  // `problem` left out
};

// One file read as the game got it: the path the game named it by, and the result.
struct ReplayRead {
  std::string name;
  FileRead read;
};

// One lock or write of a file by the game: the path it named the file by, and "" when it was
// done, else the message the game showed.
struct ReplayChange {
  FileChange change = FileChange::Write;
  std::string name;
  std::string problem;
};

// One item of a recording, in the order the run met them.
struct ReplayItem {
  enum class Kind { Wait, Read, Hash, Outcome, Change } kind = Kind::Wait;
  ReplayWait wait;        // Wait
  ReplayRead read;        // Read
  ReplayChange change;    // Change
  ShortHash hash{};       // Hash: the state at the start of the next wait
  ReplayOutcome outcome;  // Outcome: at the end, just before the status
};

// A deadline as whole microseconds: the first one at or after it (INT64_MAX when not finite).
int64_t deadlineMicros(double deadline);
uint8_t deadlineHash(int64_t micros);

// Why a file could not be read as a replay.
struct ReplayError {
  enum class Kind { None, NotReplay, NewerFormat, Truncated, Damaged } kind = Kind::None;
  std::string detail;
  std::string writerVersion;  // the program that wrote the file, when it could be read
  std::string message(const std::string& path) const;
};

}  // namespace q2
