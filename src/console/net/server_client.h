// What a game says to the server and makes of its answers, the same for the native client and
// the page's: the hellos, the relays, what a watcher is shown. A client brings the transport.
#pragma once

#include <string>

#include "console/net/net_link.h"
#include "server/protocol.h"

namespace q2 {

class ServerClient : public NetClient {
 public:
  bool host(std::string& code, std::string& error) override;
  Wait waitForGuest(double seconds, std::string& error) override;
  bool join(const std::string& code, std::string& error, bool& refused) override;
  bool watch(const std::string& code, std::string& error, bool& refused) override;
  void send(std::string payload) override;
  Receive receive(std::string& payload, double seconds) override;

 protected:
  // Sends one envelope; never blocks.
  virtual void post(const online::Message& m) = 0;
  // The next envelope within `seconds`; false at the end, or on time-out (`timedOut`).
  virtual bool next(online::Message& m, double seconds, bool& timedOut) = 0;
  // Why the connection ended, for the player.
  virtual std::string endedBecause() const = 0;
  // The other side is gone: nothing more is read.
  virtual void drop() = 0;

 private:
  // Sends a hello and waits for its answer: false with `error` when none came.
  bool hello(const online::Message& m, online::Message& answer, std::string& error);
};

}  // namespace q2
