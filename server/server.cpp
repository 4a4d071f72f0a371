/*
 * Listens on the configured address and turns each accepted socket into an HTTP session, up to a
 * limit on connections. The constructor binds and queues the first accept, so a bad address or a
 * taken port throws there, but nothing is served until run() drives the io_context. From then on
 * one accept is pending at a time, and its handler starts the next.
 */
#include "server/server.h"

#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>
#include <stdexcept>
#include <string>

#include "server/http_session.h"
#include "server/server_impl.h"
#include "server/socket_options.h"

namespace q2::online {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::beast::error_code;

void Server::Impl::accept() {
  acceptor.async_accept(
      [this](error_code ec, tcp::socket socket) { onAccepted(ec, std::move(socket)); });
}

// Every path but the first return leads to another accept, at once or after the timer; without it
// the server would take no more connections.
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
    // Given back by the destructor of the HttpSession, or of the Connection that took over its
    // socket.
    ++stats.connections;
    socket.set_option(tcp::no_delay(true), ec);
    capRetransmitGap(socket.native_handle());
    startHttpSession(std::move(socket), *this);
  }
  accept();
}

Server::Server(const ServerOptions& options) : impl_(std::make_shared<Impl>(options)) {
  Impl& s = *impl_;
  if (!options.site.empty()) s.site.open(options.site);
  error_code ec;
  const auto address = net::ip::make_address(options.address, ec);
  if (ec) throw std::runtime_error("bad listening address '" + options.address + "'");
  const tcp::endpoint endpoint(address, options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so `ec` still holds the first failure when
  // it is reported.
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
}

void Server::checkSite() const {
  impl_->site.check();
}

// Asks the socket, not the options: with port 0 the system has picked the number.
uint16_t Server::port() const {
  return impl_->acceptor.local_endpoint().port();
}

void Server::run() {
  impl_->ioc.run();
}

// May be called from another thread than run()'s: the work is posted, so the acceptor is closed on
// the thread that uses it.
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
