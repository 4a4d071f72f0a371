/*
 * Answers HTTP requests on one accepted socket in a loop: a read parses a request, handling it
 * starts a write, and the write's completion starts the next read. Each pending operation holds a
 * shared pointer to the session, so the session lives until a step starts nothing further. A
 * WebSocket upgrade for /play leaves the loop by giving the socket to startConnection, while other
 * GET and HEAD requests are looked up in the site's folder.
 */
#include "server/http_session.h"

#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/connection.h"
#include "server/site.h"

namespace q2::online {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

// Header and body are each held to this, so one request may take up to twice as much.
constexpr size_t kMaxRequestBytes = 8192;

// One HTTP connection: files of the site, until it asks to become a player's WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server) {}
  // The slot was counted when the socket was accepted. After an upgrade the Connection's
  // destructor gives it back, and doing so here as well would count it down twice.
  ~HttpSession() {
    if (!upgraded_) --server_.stats.connections;
  }

  void read() {
    // A parser takes one message only, so each request gets a new one. The buffer stays, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxRequestBytes);
    parser_->body_limit(kMaxRequestBytes);
    // This also bounds how long a kept-alive connection may sit idle between requests.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (ec) return self->shut();
                       self->handle(self->parser_->release());
                     });
  }

 private:
  void handle(const http::request<http::string_body>& req) {
    const std::string_view target(req.target().data(), req.target().size());
    if (websocket::is_upgrade(req)) {
      if (target != "/play") return reply(http::status::not_found, req, "no such endpoint\n");
      upgraded_ = true;
      startConnection(stream_.release_socket(), server_, req);
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return reply(http::status::method_not_allowed, req, "GET or HEAD only\n");
    }
    std::string path;
    const int fd = server_.site.file(target, path);
    if (fd < 0) return reply(http::status::not_found, req, "not found\n");
    beast::file opened;
    // From here the descriptor has an owner that closes it, whichever way this method returns.
    opened.native_handle(fd);
    http::file_body::value_type file;
    error_code ec;
    file.reset(std::move(opened), ec);
    if (ec) return reply(http::status::not_found, req, "not found\n");
    // Taken now, because the response below moves the file away.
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
      // A HEAD answer carries the same fields as the GET, the file's Content-Length included, but
      // sends no body.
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
    // The write only refers to the response, so the handler's copy of the pointer keeps it alive
    // until the write ends.
    http::async_write(stream_, *res, [self = shared_from_this(), res](error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->shut();
      self->read();
    });
  }

  // Ends the sending side only; the socket itself closes with the session, once the calling
  // handler lets go of it.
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

void startHttpSession(tcp::socket socket, Server::Impl& server) {
  std::make_shared<HttpSession>(std::move(socket), server)->read();
}

}  // namespace q2::online
