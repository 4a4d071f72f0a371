// The connection two games play through, as the lockstep needs it: whole messages both ways, in
// order; and the client that makes it, meeting the other game on the server by a code. The
// native client and the page's speak to the server over a WebSocket; tests join two ends in
// memory.
#pragma once

#include <string>

namespace q2 {

class NetLink {
 public:
  virtual ~NetLink() = default;
  enum class Receive { Message, Timeout, Closed };
  // Queues one message for the other side; never blocks.
  virtual void send(std::string payload) = 0;
  // The next message from the other side, waiting at most `seconds` (0: only what has arrived).
  // Closed: the other side is gone, and no message will come any more.
  virtual Receive receive(std::string& payload, double seconds) = 0;
};

// A link to the server, once connected (how depends on the client): starts a game or joins one.
class NetClient : public NetLink {
 public:
  enum class Wait { Paired, Timeout, Failed };
  // Each false with what went wrong in `error`. `code` is what the guest types.
  virtual bool host(std::string& code, std::string& error) = 0;
  virtual Wait waitForGuest(double seconds, std::string& error) = 0;
  // `refused`: the server has no such game or it is full (not a fault of the connection).
  virtual bool join(const std::string& code, std::string& error, bool& refused) = 0;
  // Follows the game of `code` from its start: from then on each message received is what a
  // player sent, after its role (1 host, 2 guest), or the role alone when that player left.
  // `refused`: no such game, or it cannot be watched.
  virtual bool watch(const std::string& code, std::string& error, bool& refused) = 0;
};

}  // namespace q2
