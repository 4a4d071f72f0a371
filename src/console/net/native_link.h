// The native client: a WebSocket to the server (server/, docs/online-protocol.md), carried by a
// thread of its own so that the game's waits never block on the network.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/net/server_client.h"

namespace q2 {

struct ServerAddress {
  std::string host;
  std::string port = "8023";
};

// "HOST", "HOST:PORT", "ws://HOST:PORT/", "http://HOST:PORT" ([v6]:PORT too); false when it is
// none of these.
bool parseServerAddress(std::string_view text, ServerAddress& out);
std::string serverAddressText(const ServerAddress& address);

class NativeLink : public ServerClient {
 public:
  NativeLink();
  ~NativeLink() override;
  NativeLink(const NativeLink&) = delete;
  NativeLink& operator=(const NativeLink&) = delete;

  // False with what went wrong in `error`.
  bool connect(const ServerAddress& address, std::string& error);

  // Bytes of WebSocket messages sent and received so far (the figures in `make bench`).
  uint64_t bytesSent() const;
  uint64_t bytesReceived() const;

  struct Impl;

 protected:
  void post(const online::Message& m) override;
  bool next(online::Message& m, double seconds, bool& timedOut) override;
  std::string endedBecause() const override;
  void drop() override;

 private:
  Impl& impl();
  std::unique_ptr<Impl> impl_;
};

}  // namespace q2
