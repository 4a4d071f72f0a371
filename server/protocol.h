// The messages between a game and the server, one WebSocket binary message each.
// docs/online-protocol.md describes the bytes. The server reads only the envelope: a Relay's
// payload is the games' own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q2::online {

// 2: the host's file outcomes, and watchers. 3: the host's E S D F sent as pressed, and typed
// by every game where it plays them.
constexpr uint8_t kProtocolVersion = 3;
constexpr size_t kMaxMessageBytes = 8192;  // a whole message, envelope included
// What a client reads: a Seen is a relay with the sender's role added.
constexpr size_t kMaxReceivedBytes = kMaxMessageBytes + 1;
constexpr size_t kCodeLength = 8;  // characters of a join code (40 random bits)

enum class Type : uint8_t {
  Host = 1,    // c->s: start a game; the answer is Code
  Join = 2,    // c->s: join the game of a code; the answer is Paired or Error
  Code = 3,    // s->c: the host's join code
  Paired = 4,  // s->c: both players are there; `role` 1 host, 2 guest; 3 to a watcher
  Relay = 5,   // c->s->c: a payload for the other player, passed on as it is
  Gone = 6,    // s->c: the other player's connection ended
  Error = 7,   // s->c: why the server ends this connection
  Watch = 8,   // c->s: follow the game of a code from its start; the answer is Paired (3)
  Seen = 9,    // s->c, to a watcher: `role`'s relay; an empty payload when that player left
};

enum class ErrorKind : uint8_t {
  NoSuchGame = 1,
  Full = 2,
  BadVersion = 3,
  BadMessage = 4,
  TooFast = 5,
  Expired = 6,
  Busy = 7,          // the server holds as many games as it may
  NotWatchable = 8,  // too many watchers, or too long a game to follow from its start
};

struct Message {
  Type type = Type::Relay;
  uint8_t version = 0;  // Host, Join, Watch
  std::string code;     // Join, Watch, Code: normalized (upper case, no dash)
  uint8_t role = 0;     // Paired, Seen
  ErrorKind error = ErrorKind::BadMessage;
  std::string payload;  // Relay, Seen
};

inline Message messageOf(Type type) {
  Message m;
  m.type = type;
  return m;
}

// False for anything that is not exactly one well-formed message.
bool parseMessage(std::string_view bytes, Message& out);
std::string encodeMessage(const Message& message);

// A code as a person may type it ("abcd-efgh") in the form the server keys games by
// ("ABCDEFGH"); "" when it cannot be a code.
std::string normalizeCode(std::string_view text);
// "ABCD-EFGH", for people.
std::string displayCode(std::string_view code);
// A new code from the kernel's random source; "" when it cannot be read.
std::string newCode();

const char* errorText(ErrorKind kind);

// What a client makes of the server's answer to its join (`role` 2) or its watch (3): true when
// it has that place; else `error`, with `refused` when there is no such game, or it is full or
// cannot be watched.
bool metAnswered(const Message& answer, uint8_t role, std::string& error, bool& refused);
// ... and of a message while it hosts and waits: true when its guest is there; else `error`.
bool guestArrived(const Message& message, std::string& error);

}  // namespace q2::online
