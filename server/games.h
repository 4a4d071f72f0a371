// The games the server holds, by code: who plays and watches each, and what it keeps for
// watchers who come late.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace q2::online {

class Connection;

struct Game {
  Game(boost::asio::io_context& ioc, std::atomic<uint64_t>& keptByAll)
      : expiry(ioc), allKept(keptByAll) {}
  ~Game() { forget(); }
  void forget() {
    allKept -= counted;
    counted = 0;
    kept = std::string();
  }
  // Keeps a Seen: its length (4 bytes), then it. One buffer a game, since a game's messages are
  // mostly a few bytes each.
  void keep(const std::string& seen) {
    const auto n = static_cast<uint32_t>(seen.size());
    kept.append(reinterpret_cast<const char*>(&n), sizeof n);
    kept += seen;
    allKept += kept.capacity() - counted;
    counted = kept.capacity();
  }
  std::string code;
  std::weak_ptr<Connection> host;
  std::weak_ptr<Connection> guest;
  bool paired = false;
  boost::asio::steady_timer expiry;
  // For watchers: every Seen since the start, while the game can be watched.
  std::string kept;
  size_t counted = 0;  // of it, in the server's count
  bool watchable = true;
  int playersLeft = 0;
  std::vector<std::weak_ptr<Connection>> watchers;
  std::atomic<uint64_t>& allKept;
};

// The registry: every game waiting for its guest or being played, by its code.
using Games = std::unordered_map<std::string, std::shared_ptr<Game>>;

}  // namespace q2::online
