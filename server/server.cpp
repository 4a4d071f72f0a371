#include "server.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "protocol.h"
#include "socket_options.h"

namespace q2::online {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

class Player;

struct Game {
  Game(net::io_context& ioc, std::atomic<uint64_t>& allKept) : expiry(ioc), allKept(allKept) {}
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
  std::weak_ptr<Player> host;
  std::weak_ptr<Player> guest;
  bool paired = false;
  net::steady_timer expiry;
  // For watchers: every Seen since the start, while the game can be watched.
  std::string kept;
  size_t counted = 0;  // of it, in the server's count
  bool watchable = true;
  int playersLeft = 0;
  std::vector<std::weak_ptr<Player>> watchers;
  std::atomic<uint64_t>& allKept;
};

// What is queued to a watcher at a time from what its game kept.
constexpr size_t kWatchFeedBytes = 64 * 1024;

constexpr size_t kMaxRequestBytes = 8192;

}  // namespace

namespace {

std::string_view contentType(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript";
  if (ext == "wasm") return "application/wasm";
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A file below the folder `dir` by a relative path, never out of it: no absolute path, no ".."
// above it, no symbolic link that leads out (an absolute link is refused even when it points
// inside: the path it names may be one the server's user cannot walk).
int openBelow(int dir, const std::string& path, int flags) {
  open_how how{};
  // openat2 takes with O_PATH only the flags that mean something to it.
  if (!(flags & O_PATH)) flags |= O_NOCTTY;
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

}  // namespace

struct Server::Impl {
  explicit Impl(const ServerOptions& o) : options(o) {}

  void accept();
  void onAccepted(error_code ec, tcp::socket socket);
  int siteFile(std::string_view target, std::string& name) const;

  ServerOptions options;
  net::io_context ioc{1};  // first member: the last to go, after everything that uses it
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  // The site folder, opened at start: what is served is found from it, not by its name, which
  // the user the server becomes may be unable to walk. -1 when none.
  int siteDir = -1;
  std::unordered_map<std::string, std::shared_ptr<Game>> games;
  ServerStats stats;
};

namespace {

// One WebSocket connection of a player: hello, then relayed messages, until either side ends.
class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(tcp::socket socket, Server::Impl& server)
      : ws_(std::move(socket)),
        server_(server),
        tokens_(server.options.messageBurst),
        refilled_(std::chrono::steady_clock::now()) {}
  ~Player() { --server_.stats.connections; }

  void start(http::request<http::string_body> request) {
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
      if (!self->dead_) self->read();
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

// One HTTP connection: files of the site, until it asks to become a player's WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server) {}
  ~HttpSession() {
    if (!upgraded_) --server_.stats.connections;
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestBytes);
    parser_->body_limit(kMaxRequestBytes);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (ec) return self->shut();
                       self->handle(self->parser_->release());
                     });
  }

 private:
  void handle(http::request<http::string_body> req) {
    const std::string_view target(req.target().data(), req.target().size());
    if (websocket::is_upgrade(req)) {
      if (target != "/play") return reply(http::status::not_found, req, "no such endpoint\n");
      upgraded_ = true;
      std::make_shared<Player>(stream_.release_socket(), server_)->start(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return reply(http::status::method_not_allowed, req, "GET or HEAD only\n");
    }
    std::string path;
    const int fd = server_.siteFile(target, path);
    if (fd < 0) return reply(http::status::not_found, req, "not found\n");
    beast::file opened;
    opened.native_handle(fd);
    http::file_body::value_type file;
    error_code ec;
    file.reset(std::move(opened), ec);
    if (ec) return reply(http::status::not_found, req, "not found\n");
    const auto size = file.size();
    auto res = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(file)),
        std::make_tuple(http::status::ok, req.version()));
    res->set(http::field::content_type, std::string(contentType(path)));
    res->set(http::field::cache_control, "no-cache");
    res->set("X-Content-Type-Options", "nosniff");
    res->content_length(size);
    res->keep_alive(req.keep_alive());
    if (req.method() == http::verb::head) {
      auto head =
          std::make_shared<http::response<http::empty_body>>(http::status::ok, req.version());
      head->base() = res->base();
      return write(head);
    }
    write(res);
  }

  void reply(http::status status, const http::request<http::string_body>& req,
             std::string_view text) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->keep_alive(req.keep_alive());
    if (req.method() != http::verb::head) res->body() = std::string(text);
    res->prepare_payload();
    write(res);
  }

  template <class Response>
  void write(std::shared_ptr<Response> res) {
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *res, [self = shared_from_this(), res](error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->shut();
      self->read();
    });
  }

  void shut() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool upgraded_ = false;
};

}  // namespace

// A request's path as a file of the site, open for reading, and its name: only below the site
// folder, only a regular file, "/" and folders meaning their index.html. -1 when there is none.
int Server::Impl::siteFile(std::string_view target, std::string& name) const {
  if (siteDir < 0) return -1;
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/' || target.find("..") != std::string_view::npos ||
      target.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) {
    return -1;
  }
  const auto start = target.find_first_not_of('/');
  name = start == std::string_view::npos ? "" : std::string(target.substr(start));
  if (name.empty() || name.back() == '/') name += "index.html";
  for (bool folder = false;; folder = true) {
    // Looked at before it is opened: a folder may be one the server can enter but not list,
    // and opening a pipe for reading would wait for a writer.
    const int found = openBelow(siteDir, name, O_PATH);
    if (found < 0) return -1;
    struct stat st {};
    const bool stated = ::fstat(found, &st) == 0;
    ::close(found);
    if (!stated) return -1;
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISDIR(st.st_mode) || folder) return -1;  // a folder's index.html that is a folder
    name += "/index.html";
  }
  const int fd = openBelow(siteDir, name, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Server::Impl::accept() {
  acceptor.async_accept(
      [this](error_code ec, tcp::socket socket) { onAccepted(ec, std::move(socket)); });
}

void Server::Impl::onAccepted(error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    // Out of file descriptors or the like: try again shortly instead of spinning.
    acceptRetry.expires_after(std::chrono::milliseconds(50));
    acceptRetry.async_wait([this](error_code e) {
      if (!e) accept();
    });
    return;
  }
  if (stats.connections >= options.maxConnections) {
    error_code ignored;
    socket.close(ignored);
  } else {
    ++stats.connections;
    socket.set_option(tcp::no_delay(true), ec);
    capRetransmitGap(socket.native_handle());
    std::make_shared<HttpSession>(std::move(socket), *this)->read();
  }
  accept();
}

Server::Server(const ServerOptions& options) : impl_(std::make_shared<Impl>(options)) {
  Impl& s = *impl_;
  if (!options.site.empty()) {
    s.siteDir = ::open(options.site.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s.siteDir < 0) {
      throw std::runtime_error("cannot open the site folder '" + options.site +
                               "': " + std::strerror(errno));
    }
    checkSite();
  }
  error_code ec;
  const auto address = net::ip::make_address(options.address, ec);
  if (ec) throw std::runtime_error("bad listening address '" + options.address + "'");
  const tcp::endpoint endpoint(address, options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(4096, ec);
  if (ec) {
    throw std::runtime_error("cannot listen on " + options.address + " port " +
                             std::to_string(options.port) + ": " + ec.message());
  }
  s.accept();
}

Server::~Server() {
  impl_->ioc.stop();
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->games.clear();
  if (impl_->siteDir >= 0) ::close(impl_->siteDir);
}

void Server::checkSite() const {
  if (impl_->siteDir < 0) return;
  // Its own entry, looked up from it: fails as the folder's files would, for want of the right
  // to enter it, or where the kernel cannot look below a folder.
  const int self = openBelow(impl_->siteDir, ".", O_PATH | O_DIRECTORY);
  if (self < 0) {
    throw std::runtime_error("cannot read the site folder '" + impl_->options.site +
                             "': " + std::strerror(errno));
  }
  ::close(self);
}

uint16_t Server::port() const {
  return impl_->acceptor.local_endpoint().port();
}

void Server::run() {
  impl_->ioc.run();
}

void Server::stop() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
    impl->ioc.stop();
  });
}

const ServerStats& Server::stats() const {
  return impl_->stats;
}

}  // namespace q2::online
