#include "server/connection.h"

#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <deque>

#include "server/protocol.h"

namespace q2::online {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

// What is queued to a watcher at a time from what its game kept.
constexpr size_t kWatchFeedBytes = 64 * 1024;

}  // namespace

// One WebSocket connection of a player: hello, then relayed messages, until either side ends.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server::Impl& server)
      : ws_(std::move(socket)),
        server_(server),
        tokens_(server.options.messageBurst),
        refilled_(std::chrono::steady_clock::now()) {}
  ~Connection() { --server_.stats.connections; }

  void start(const http::request<http::string_body>& request) {
    beast::get_lowest_layer(ws_).expires_never();  // the stream's own timeouts from here
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(10);
    timeout.idle_timeout = server_.options.idleTimeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(server_.options.maxMessageBytes);
    ws_.binary(true);
    ws_.async_accept(request, [self = shared_from_this()](error_code ec) {
      if (ec) return self->abort();
      self->read();
    });
  }

  void send(const Message& message) { queue(encodeMessage(message)); }

  // The other player is gone: this one is told, and may go on alone until it leaves (its game's
  // watchers still follow it).
  void otherLeft() { send(messageOf(Type::Gone)); }

  // Ends this connection with a reason, once what is queued has gone out.
  void fail(ErrorKind kind) {
    if (closing_ || dead_) return;
    if (kind == ErrorKind::BadMessage || kind == ErrorKind::TooFast) ++server_.stats.dropped;
    Message m = messageOf(Type::Error);
    m.error = kind;
    send(m);
    leave();
    closing_ = true;
    if (!writing_) close();
  }

  void joinGame(std::shared_ptr<Game> game, uint8_t role) {
    game_ = std::move(game);
    role_ = role;
  }

  // A watcher gets what its game kept a piece at a time, as it reads, so that a late one does
  // not count as a reader that does not keep up. Once both players have left and it has all,
  // it is let go.
  void feed() {
    if (role_ != kWatcher || !game_ || dead_ || closing_) return;
    const Game& g = *game_;
    const size_t most = std::min(kWatchFeedBytes, server_.options.maxQueuedBytes / 2);
    while (fed_ < g.kept.size()) {
      uint32_t n = 0;
      std::memcpy(&n, g.kept.data() + fed_, sizeof n);
      if (queued_ + n > most) break;
      queue(g.kept.substr(fed_ + sizeof n, n));
      fed_ += sizeof n + n;
    }
    if (fed_ == g.kept.size() && g.playersLeft == 2) {
      game_.reset();
      closing_ = true;
      if (!writing_) close();
    }
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->abort();
      self->onMessage();
      self->buffer_.consume(self->buffer_.size());
      // A failed connection reads no more: the close it sends reads the peer's frames itself,
      // and a read beside it breaks the stream's state.
      if (!self->dead_ && !self->closing_) self->read();
    });
  }

  bool takeToken() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    refilled_ = now;
    tokens_ = std::min(server_.options.messageBurst,
                       tokens_ + seconds * server_.options.messagesPerSecond);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

  void onMessage() {
    if (closing_) return;  // what a failed peer still sends is not read
    if (!takeToken()) return fail(ErrorKind::TooFast);
    Message m;
    const auto data = buffer_.data();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    if (!ws_.got_binary() || !parseMessage(bytes, m)) return fail(ErrorKind::BadMessage);

    if (role_ == 0 && !helloDone_) {
      helloDone_ = true;
      if (m.type != Type::Host && m.type != Type::Join && m.type != Type::Watch) {
        return fail(ErrorKind::BadMessage);
      }
      if (m.version != kProtocolVersion) return fail(ErrorKind::BadVersion);
      if (m.type == Type::Watch) return watch(m.code);
      return m.type == Type::Host ? host() : join(m.code);
    }
    // A watcher only listens.
    if (m.type != Type::Relay || role_ == kWatcher) return fail(ErrorKind::BadMessage);
    if (!game_ || !game_->paired) return;  // alone: nobody to pass it to
    show(role_, m.payload);
    const auto other = (role_ == 1 ? game_->guest : game_->host).lock();
    if (!other) return;
    ++server_.stats.relayed;
    server_.stats.relayedBytes += bytes.size();
    other->queue(std::string(bytes));  // a relay is passed on as it came
  }

  static constexpr uint8_t kWatcher = 3;

  // A player's relay, or its leaving (empty), for the game's watchers now and to come.
  void show(uint8_t role, const std::string& payload) {
    Game& g = *game_;
    if (!g.watchable) return;
    Message seen = messageOf(Type::Seen);
    seen.role = role;
    seen.payload = payload;
    const std::string bytes = encodeMessage(seen);
    if (g.kept.size() + 4 + bytes.size() > server_.options.maxWatchBacklogBytes ||
        server_.stats.backlogBytes + 4 + bytes.size() > server_.options.maxBacklogBytes) {
      g.watchable = false;
      g.forget();
      for (const auto& w : g.watchers) {
        if (auto watcher = w.lock()) watcher->fail(ErrorKind::NotWatchable);
      }
      g.watchers.clear();
      return;
    }
    g.keep(bytes);
    for (const auto& w : g.watchers) {
      if (auto watcher = w.lock()) watcher->feed();
    }
  }

  void watch(const std::string& code) {
    const auto it = server_.games.find(code);
    if (it == server_.games.end()) return fail(ErrorKind::NoSuchGame);
    const auto game = it->second;
    auto& ws = game->watchers;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [](const auto& w) { return w.expired(); }),
             ws.end());
    if (!game->watchable || ws.size() >= server_.options.maxWatchers) {
      return fail(ErrorKind::NotWatchable);
    }
    ws.push_back(weak_from_this());
    joinGame(game, kWatcher);
    Message watching = messageOf(Type::Paired);
    watching.role = kWatcher;
    send(watching);
    feed();
  }

  void host() {
    if (server_.games.size() >= server_.options.maxGames) return fail(ErrorKind::Busy);
    std::string code;
    for (int tries = 0; tries < 8 && code.empty(); ++tries) {
      code = newCode();
      if (server_.games.count(code)) code.clear();
    }
    if (code.empty()) return fail(ErrorKind::Busy);
    auto game = std::make_shared<Game>(server_.ioc, server_.stats.backlogBytes);
    game->code = code;
    game->host = weak_from_this();
    server_.games.emplace(code, game);
    ++server_.stats.games;
    joinGame(game, 1);
    game->expiry.expires_after(server_.options.codeLifetime);
    game->expiry.async_wait([weak = std::weak_ptr<Game>(game)](error_code ec) {
      auto g = weak.lock();
      if (ec || !g || g->paired) return;
      if (auto h = g->host.lock()) h->fail(ErrorKind::Expired);
    });
    Message reply = messageOf(Type::Code);
    reply.code = code;
    send(reply);
  }

  void join(const std::string& code) {
    const auto it = server_.games.find(code);
    if (it == server_.games.end()) return fail(ErrorKind::NoSuchGame);
    const auto game = it->second;
    const auto host = game->host.lock();
    if (game->paired || !host) return fail(ErrorKind::Full);
    game->guest = weak_from_this();
    game->paired = true;
    game->expiry.cancel();
    joinGame(game, 2);
    Message paired = messageOf(Type::Paired);
    paired.role = 1;
    host->send(paired);
    paired.role = 2;
    send(paired);
  }

  // This player leaves its game; the other one, if any, is told.
  void leave() {
    if (!game_) return;
    const auto game = std::move(game_);
    game_.reset();
    if (role_ == kWatcher) return;
    if (game->paired) {
      ++game->playersLeft;
      game_ = game;
      show(role_, "");
      game_.reset();
      for (const auto& w : game->watchers) {
        if (auto watcher = w.lock()) watcher->feed();
      }
    } else {
      // A game that never began: there is nothing to watch.
      for (const auto& w : game->watchers) {
        if (auto watcher = w.lock()) watcher->fail(ErrorKind::NoSuchGame);
      }
    }
    const auto other = (role_ == 1 ? game->guest : game->host).lock();
    (role_ == 1 ? game->host : game->guest).reset();
    if (other && game->paired) other->otherLeft();
    // The game is over for the server: its code goes, and nothing more is relayed in it.
    game->expiry.cancel();
    if (server_.games.erase(game->code)) --server_.stats.games;
  }

  void queue(std::string bytes) {
    if (dead_ || closing_) return;
    if (queued_ + bytes.size() > server_.options.maxQueuedBytes) {
      ++server_.stats.dropped;  // a reader that does not keep up is cut off, not waited for
      return abort();
    }
    queued_ += bytes.size();
    outbox_.push_back(std::move(bytes));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (outbox_.empty()) {
      writing_ = false;
      if (closing_) close();
      return;
    }
    writing_ = true;
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](error_code ec, size_t) {
                      if (ec) return self->abort();
                      self->queued_ -= self->outbox_.front().size();
                      self->outbox_.pop_front();
                      self->feed();
                      self->writeNext();
                    });
  }

  void close() {
    if (dead_ || closeSent_) return;
    closeSent_ = true;
    ws_.async_close(websocket::close_code::policy_error,
                    [self = shared_from_this()](error_code) { self->abort(); });
  }

  void abort() {
    if (dead_) return;
    dead_ = true;
    leave();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> ws_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Game> game_;
  uint8_t role_ = 0;
  size_t fed_ = 0;  // a watcher's: the bytes of its game's kept messages it has
  bool helloDone_ = false;
  std::deque<std::string> outbox_;
  size_t queued_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool dead_ = false;
  double tokens_;
  std::chrono::steady_clock::time_point refilled_;
};

void startConnection(tcp::socket socket, Server::Impl& server,
                     const http::request<http::string_body>& request) {
  std::make_shared<Connection>(std::move(socket), server)->start(request);
}

}  // namespace q2::online
