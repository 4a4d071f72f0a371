/*
 * Turns the calls of a NetClient into envelopes for the server and reads the answers, leaving the
 * transport to a subclass. host, join and watch each send a hello and wait for its answer; after
 * that, send wraps payloads as relays and receive unwraps them. waitForGuest belongs after host,
 * as it takes the next envelope for the news of the guest.
 */
#include "console/net/server_client.h"

namespace q2 {

using namespace q2::online;

namespace {

constexpr double kAnswerSeconds = 10;

Message helloOf(Type type, const std::string& code = "") {
  Message m = messageOf(type);
  m.version = kProtocolVersion;
  m.code = code;
  return m;
}

}  // namespace

// True means only that an envelope came, an Error one included; the caller must look at its type.
bool ServerClient::hello(const Message& m, Message& answer, std::string& error) {
  post(m);
  bool timedOut = false;
  if (next(answer, kAnswerSeconds, timedOut)) return true;
  error = timedOut ? "the server did not answer" : endedBecause();
  return false;
}

bool ServerClient::host(std::string& code, std::string& error) {
  Message m;
  if (!hello(helloOf(Type::Host), m, error)) return false;
  if (m.type == Type::Error) {
    error = errorText(m.error);
    return false;
  }
  if (m.type != Type::Code) {
    error = "the server answered out of turn";
    return false;
  }
  code = m.code;
  return true;
}

NetClient::Wait ServerClient::waitForGuest(double seconds, std::string& error) {
  Message m;
  bool timedOut = false;
  if (!next(m, seconds, timedOut)) {
    if (timedOut) return Wait::Timeout;
    error = endedBecause();
    return Wait::Failed;
  }
  return guestArrived(m, error) ? Wait::Paired : Wait::Failed;
}

bool ServerClient::join(const std::string& code, std::string& error, bool& refused) {
  // Cleared first, so that a missing answer counts as a fault of the connection and not as the
  // server's refusal.
  refused = false;
  Message m;
  return hello(helloOf(Type::Join, code), m, error) && metAnswered(m, 2, error, refused);
}

bool ServerClient::watch(const std::string& code, std::string& error, bool& refused) {
  refused = false;
  Message m;
  return hello(helloOf(Type::Watch, code), m, error) && metAnswered(m, 3, error, refused);
}

void ServerClient::send(std::string payload) {
  Message m = messageOf(Type::Relay);
  m.payload = std::move(payload);
  post(m);
}

NetLink::Receive ServerClient::receive(std::string& payload, double seconds) {
  for (;;) {
    Message m;
    bool timedOut = false;
    if (!next(m, seconds, timedOut)) return timedOut ? Receive::Timeout : Receive::Closed;
    switch (m.type) {
      case Type::Relay:
        payload = std::move(m.payload);
        return Receive::Message;
      case Type::Seen:
        // The role goes in front as one raw byte: role 2 with "abc" makes four bytes. An empty
        // payload leaves the role alone, which a watcher reads as that player leaving.
        payload = static_cast<char>(m.role) + m.payload;
        return Receive::Message;
      case Type::Gone:
      case Type::Error:
        // In WebLink this marks the link closed and empties the inbox, so later calls return
        // Closed at once.
        drop();
        return Receive::Closed;
      default:
        break;  // nothing else comes in a game
    }
  }
}

}  // namespace q2
