// What two games say to each other through the server (docs/online-protocol.md, "Game messages").
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/frontend.h"

namespace q2 {

// The host's choice of how the game starts; the guest plays exactly this.
struct LockstepStart {
  std::string programVersion;
  uint32_t seed = 0;
  int64_t clockAtStartMicros = 0;
  uint8_t lockFlags = 0;
  uint8_t display = 0;
  std::optional<std::string> scoreTable;  // the host's SCORE.DAT; none when it has none
};

// What the host's game got from a file of its own: a read (`result` a FileRead::Result, `text`
// the bytes or the problem) or a lock or a write (`text` the game's message, "" when done). The
// guest's game gets the same, so that a table changed on the host's machine meanwhile, or a save
// that failed there, is one game's file on both sides. A long text comes in parts.
struct LockstepFile {
  enum class Op : uint8_t { Read = 0, Lock = 1, Write = 2 };
  uint64_t seq = 0;  // the host's file outcomes, counted from 0
  Op op = Op::Read;
  uint8_t result = 0;
  bool more = false;  // the text goes on in the next part
  std::string text;
};

struct LockstepMessage {
  enum class Kind : char {
    Start = 'S',
    Input = 'I',  // keys at console millisecond `at`, and no others from this side up to it
    Hash = 'H',   // the state hash at whole console second `at`
    Ping = 'P',   // `at` is the sender's own stamp, returned in a Pong
    Pong = 'O',
    Bye = 'B',
    OutOfStep = 'X',  // the sender found the games apart at second `at`
    File = 'F',       // from the host only
  } kind = Kind::Input;
  int64_t at = 0;
  uint64_t hash = 0;
  std::vector<RawKey> keys;
  LockstepStart start;
  LockstepFile file;
};

// The longest part of a file's text in one message, well within the server's message cap.
constexpr size_t kLockstepFilePart = 6000;

// The host's file outcomes as they come, each once, in order, a long one in parts.
class HostFiles {
 public:
  enum class Took { Ignored, Taken, TooLong };
  // Ignored: not the part that comes next (such a message is not obeyed). TooLong: longer
  // than a file the game reads.
  Took take(LockstepFile part);
  bool empty() const { return complete_.empty(); }
  LockstepFile next();  // the oldest complete one; only when not empty()

 private:
  std::deque<LockstepFile> complete_;
  LockstepFile part_;
  uint64_t heard_ = 0;
};

// A game that follows the host's files (the guest's, a watcher's) takes each outcome for its
// own file operation of that kind:
LockstepFile::Op fileOpOf(FileChange change);
// a read's, as its game gets it: false when that is more than the game reads (which no honest
// host sends);
bool followRead(LockstepFile outcome, size_t maxBytes, FileRead& read);
// a lock's or write's message; a write that worked there is made in the follower's copy too (no
// other game shares it, so it takes no lock), for when it plays on without the host.
std::string followChange(FileChange change, const LockstepFile& outcome,
                         const std::function<std::string()>& make);

std::string encodeLockstep(const LockstepMessage& m);
// False for anything that is not exactly one well-formed message.
bool parseLockstep(std::string_view bytes, LockstepMessage& m);

}  // namespace q2
