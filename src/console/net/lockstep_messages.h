// What two games say to each other through the server (docs/online-protocol.md, "Game messages").
#pragma once

#include <cstdint>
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

struct LockstepMessage {
  enum class Kind : char {
    Start = 'S',
    Input = 'I',  // keys at console millisecond `at`, and no others from this side up to it
    Hash = 'H',   // the state hash at whole console second `at`
    Ping = 'P',   // `at` is the sender's own stamp, returned in a Pong
    Pong = 'O',
    Bye = 'B',
    OutOfStep = 'X',  // the sender found the games apart at second `at`
  } kind = Kind::Input;
  int64_t at = 0;
  uint64_t hash = 0;
  std::vector<RawKey> keys;
  LockstepStart start;
};

std::string encodeLockstep(const LockstepMessage& m);
// False for anything that is not exactly one well-formed message.
bool parseLockstep(std::string_view bytes, LockstepMessage& m);

}  // namespace q2
