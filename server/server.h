// The game server: pairs two players by code, relays their messages (and shows them to watchers),
// and serves the page's
// folder over HTTP on the same port. One thread; every connection is independent, and a fault on
// one (a bad frame, too many messages, a reader that does not keep up) ends that one only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace q2::online {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8023;  // 0: any free port (see Server::port)
  std::string site;      // the folder served over HTTP; "" serves nothing
  size_t maxMessageBytes = 8192;
  double messagesPerSecond = 100;      // each connection's sustained rate ...
  double messageBurst = 200;           // ... and how far it may run ahead of it
  size_t maxQueuedBytes = 256 * 1024;  // unsent bytes to one reader before it is cut off
  std::chrono::milliseconds codeLifetime{10 * 60 * 1000};  // an unjoined code expires
  std::chrono::milliseconds idleTimeout{30 * 1000};        // a silent, unanswering peer
  // A game's messages are kept from its start for watchers who come late: at most this much a
  // game, and in all (beyond either, the game can no longer be watched).
  size_t maxWatchBacklogBytes = 4 * 1024 * 1024;
  size_t maxBacklogBytes = 512 * 1024 * 1024;
  size_t maxWatchers = 8;  // a game's
  size_t maxGames = 200000;
  size_t maxConnections = 500000;
};

struct ServerStats {
  std::atomic<uint64_t> connections{0};  // open now
  std::atomic<uint64_t> games{0};        // held now (waiting or paired)
  std::atomic<uint64_t> relayed{0};      // messages passed on since start
  std::atomic<uint64_t> relayedBytes{0};
  std::atomic<uint64_t> dropped{0};       // connections ended for a fault of their own
  std::atomic<uint64_t> backlogBytes{0};  // of games' messages kept for watchers
};

class Server {
 public:
  // Opens the site folder and binds at once; throws std::runtime_error when it cannot read the
  // site or listen.
  explicit Server(const ServerOptions& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;
  // Throws std::runtime_error when the site folder cannot be read now (as after a change of
  // user): its files are found from the folder opened at start.
  void checkSite() const;
  // Serves until stop(); call from one thread.
  void run();
  // From any thread.
  void stop();
  const ServerStats& stats() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace q2::online
