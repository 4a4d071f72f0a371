// The page's client (emcc builds only): the same connection as the native one, over the
// browser's WebSocket. The console waits for it as it waits for keys: the page's event loop runs
// while the game sleeps (Asyncify), and the socket's callbacks fill the inbox meanwhile.
#pragma once

#include <deque>
#include <string>

#include "console/net/server_client.h"

namespace q2 {

class WebLink : public ServerClient {
 public:
  WebLink() = default;
  ~WebLink() override;
  WebLink(const WebLink&) = delete;
  WebLink& operator=(const WebLink&) = delete;

  // `url`: "ws://HOST:PORT/play" (the page takes it from its own address). False with what went
  // wrong in `error`.
  bool connect(const std::string& url, std::string& error);

  // Called from the socket's callbacks.
  void opened() { open_ = true; }
  void arrived(const unsigned char* data, size_t size);
  void ended() { closed_ = true; }

 protected:
  void post(const online::Message& m) override;
  bool next(online::Message& m, double seconds, bool& timedOut) override;
  std::string endedBecause() const override;
  void drop() override;

 private:
  int socket_ = 0;
  bool open_ = false;
  bool closed_ = false;
  std::deque<online::Message> inbox_;
};

}  // namespace q2
