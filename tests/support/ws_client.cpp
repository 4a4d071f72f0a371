/*
 * Speaks WebSocket over one TCP stream, either blocking or through callbacks. Both ways connect
 * TCP first, then do the handshake for /play, then switch to binary messages. Queued sends wait in
 * an outbox that is written one message at a time, and all reads share one buffer, so only one may
 * be pending.
 */
#include "support/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <utility>

namespace q2::test {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

WsClient::WsClient(net::io_context& ioc, uint16_t port) : ws_(ioc) {
  connect("127.0.0.1", std::to_string(port));
}

void WsClient::connect(const std::string& host, const std::string& port) {
  tcp::resolver resolver(ws_.get_executor());
  beast::get_lowest_layer(ws_).connect(resolver.resolve(host, port));
  ws_.handshake(host + ":" + port, "/play");
  ws_.binary(true);
}

void WsClient::sendBytes(const std::string& bytes) {
  ws_.write(net::buffer(bytes));
}

std::optional<std::string> WsClient::nextBytes() {
  buffer_.clear();
  beast::error_code ec;
  ws_.read(buffer_, ec);
  if (ec) return std::nullopt;
  return beast::buffers_to_string(buffer_.data());
}

void WsClient::asyncConnect(const tcp::endpoint& at, std::function<void(WsError)> done) {
  // The handlers here and below capture `this`, so the client must outlive any pending operation.
  beast::get_lowest_layer(ws_).async_connect(at, [this, at, done = std::move(done)](WsError ec) {
    if (ec) return done(ec);
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    ws_.async_handshake(at.address().to_string() + ":" + std::to_string(at.port()), "/play",
                        [this, done](WsError e) {
                          if (!e) ws_.binary(true);
                          done(e);
                        });
  });
}

void WsClient::queue(std::string bytes, std::function<void(WsError)> failed) {
  outbox_.push_back(std::move(bytes));
  // Beast allows one write in flight per stream. Size 1 means none was running; a second message
  // makes it 2 and is left to the running chain.
  if (outbox_.size() == 1) writeNext(std::move(failed));
}

void WsClient::writeNext(std::function<void(WsError)> failed) {
  // The buffer only points into the front string, so that string stays in the outbox until its
  // write completes; push_back on a deque does not move it.
  ws_.async_write(net::buffer(outbox_.front()),
                  [this, failed = std::move(failed)](WsError ec, size_t) {
                    if (ec) return failed(ec);
                    outbox_.pop_front();
                    if (!outbox_.empty()) writeNext(failed);
                  });
}

void WsClient::asyncNext(std::function<void(WsError, std::string)> done) {
  buffer_.clear();
  ws_.async_read(buffer_, [this, done = std::move(done)](WsError ec, size_t) {
    done(ec, ec ? std::string() : beast::buffers_to_string(buffer_.data()));
  });
}

}  // namespace q2::test
