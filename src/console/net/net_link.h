// The connection two games play through, as the lockstep needs it: whole messages both ways, in
// order. The native client speaks to the server over a WebSocket; tests join two ends in memory.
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

}  // namespace q2
