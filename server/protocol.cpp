/*
 * Turns the bytes of one message into a Message and back, and makes, checks and formats join
 * codes. Parsing is strict: sizes, roles, error numbers and code characters are checked before a
 * field is filled, so a parsed message encodes to the same bytes. The first byte is the type, and
 * the type alone decides the layout of the rest. Codes inside messages must already be in
 * normalized form, so typed text goes through normalizeCode first. The last two functions turn a
 * server's answer into success or a text to show.
 */
#include "protocol.h"

#include <sys/random.h>

namespace q2::online {

namespace {

// No 0/O or 1/I: codes are read out and typed by people. 32 symbols, so a random byte's low five
// bits pick one without bias.
constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Lower case and dashes fail here, since the alphabet has neither.
bool isCodeText(std::string_view s) {
  if (s.size() != kCodeLength) return false;
  for (const char c : s) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool parseMessage(std::string_view bytes, Message& out) {
  if (bytes.empty() || bytes.size() > kMaxReceivedBytes) return false;
  // A relay of 8192 bytes holds 8191 of payload; as a Seen it gains a role byte and becomes 8193.
  // No other type may be that long.
  if (bytes.size() > kMaxMessageBytes && bytes[0] != static_cast<char>(Type::Seen)) return false;
  const auto type = static_cast<uint8_t>(bytes[0]);
  const std::string_view rest = bytes.substr(1);
  // Clears what an earlier parse left in out, so fields this type does not use hold their
  // defaults. A later refusal leaves out changed.
  out = Message{};
  switch (type) {
    case static_cast<uint8_t>(Type::Host):
      // The version's value is not judged here, so the server can answer a wrong one with
      // BadVersion rather than BadMessage.
      if (rest.size() != 1) return false;
      out.type = Type::Host;
      out.version = static_cast<uint8_t>(rest[0]);
      return true;
    case static_cast<uint8_t>(Type::Join):
    case static_cast<uint8_t>(Type::Watch):
      // One version byte and eight of code, nine in all. The size is tested first because
      // substr(1) throws on an empty view.
      if (rest.size() != 1 + kCodeLength || !isCodeText(rest.substr(1))) return false;
      out.type = static_cast<Type>(type);
      out.version = static_cast<uint8_t>(rest[0]);
      out.code = std::string(rest.substr(1));
      return true;
    case static_cast<uint8_t>(Type::Code):
      if (!isCodeText(rest)) return false;
      out.type = Type::Code;
      out.code = std::string(rest);
      return true;
    case static_cast<uint8_t>(Type::Paired):
      // Bytes from 0x80 up fail whether char is signed (below 1) or unsigned (above 3).
      if (rest.size() != 1 || rest[0] < 1 || rest[0] > 3) return false;
      out.type = Type::Paired;
      out.role = static_cast<uint8_t>(rest[0]);
      return true;
    case static_cast<uint8_t>(Type::Relay):
      out.type = Type::Relay;
      out.payload = std::string(rest);
      return true;
    case static_cast<uint8_t>(Type::Gone):
      if (!rest.empty()) return false;
      out.type = Type::Gone;
      return true;
    case static_cast<uint8_t>(Type::Error):
      // The bounds follow ErrorKind's first and last values, so the cast gives a named kind; a new
      // kind needs the upper one raised.
      if (rest.size() != 1 || rest[0] < 1 || rest[0] > 8) return false;
      out.type = Type::Error;
      out.error = static_cast<ErrorKind>(rest[0]);
      return true;
    case static_cast<uint8_t>(Type::Seen):
      if (rest.empty() || (rest[0] != 1 && rest[0] != 2)) return false;
      out.type = Type::Seen;
      out.role = static_cast<uint8_t>(rest[0]);
      out.payload = std::string(rest.substr(1));
      return true;
    default:
      return false;
  }
}

// Checks nothing: a code of the wrong length or a role out of range is written as it stands, and
// parseMessage would refuse the result.
std::string encodeMessage(const Message& m) {
  std::string out(1, static_cast<char>(m.type));
  switch (m.type) {
    case Type::Host:
      out += static_cast<char>(m.version);
      break;
    case Type::Join:
    case Type::Watch:
      out += static_cast<char>(m.version);
      out += m.code;
      break;
    case Type::Seen:
      out += static_cast<char>(m.role);
      out += m.payload;
      break;
    case Type::Code:
      out += m.code;
      break;
    case Type::Paired:
      out += static_cast<char>(m.role);
      break;
    case Type::Relay:
      out += m.payload;
      break;
    case Type::Gone:
      break;
    case Type::Error:
      out += static_cast<char>(m.error);
      break;
  }
  return out;
}

std::string normalizeCode(std::string_view text) {
  std::string code;
  for (const char c : text) {
    if (c == '-' || c == ' ') continue;
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Stops at the ninth kept character, so a long text never builds a long string.
    if (code.size() > kCodeLength) return "";
  }
  return isCodeText(code) ? code : "";
}

std::string displayCode(std::string_view code) {
  // Anything but eight characters is returned unsplit, which also keeps substr(4) in range.
  if (code.size() != kCodeLength) return std::string(code);
  return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

std::string newCode() {
  unsigned char bytes[kCodeLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may give fewer bytes than asked for, so the loop continues from where it stopped.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  std::string code;
  // Keeps the low five bits, 0 to 31: byte 233 gives 9, which is 'B'.
  for (const unsigned char b : bytes) code += kAlphabet[b & 31];
  return code;
}

const char* errorText(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoSuchGame:
      return "there is no game with that code (it may have expired)";
    case ErrorKind::Full:
      return "that game already has two players";
    case ErrorKind::BadVersion:
      return "the server speaks another version of the protocol";
    case ErrorKind::BadMessage:
      return "the server received a message it does not understand";
    case ErrorKind::TooFast:
      return "the server received messages faster than it allows";
    case ErrorKind::Expired:
      return "nobody joined within 10 minutes; the code has expired";
    case ErrorKind::Busy:
      return "the server has no room for another game";
    case ErrorKind::NotWatchable:
      return "that game cannot be watched (it has as many watchers as it may, or has gone on "
             "too long to follow from its start)";
  }
  // Reached by a value that is none of the enumerators.
  return "unknown error";
}

bool metAnswered(const Message& answer, uint8_t role, std::string& error, bool& refused) {
  refused = false;
  // The role must match too: a Paired with role 2 in answer to a watch (3) counts as out of turn.
  // On success error is left untouched.
  if (answer.type == Type::Paired && answer.role == role) return true;
  if (answer.type == Type::Error) {
    // These three concern the game asked for; other kinds, such as Busy or BadVersion, leave
    // refused false.
    refused = answer.error == ErrorKind::NoSuchGame || answer.error == ErrorKind::Full ||
              answer.error == ErrorKind::NotWatchable;
    error = errorText(answer.error);
  } else {
    error = "the server answered out of turn";
  }
  return false;
}

// Unlike metAnswered, it accepts a Paired whatever its role.
bool guestArrived(const Message& message, std::string& error) {
  if (message.type == Type::Paired) return true;
  error =
      message.type == Type::Error ? errorText(message.error) : "the server answered out of turn";
  return false;
}

}  // namespace q2::online
