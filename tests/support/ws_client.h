// A client of the server's WebSocket (/play) for the tests and benches: blocking calls for a
// test's one conversation, and asynchronous ones for many clients on one io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "server/protocol.h"

namespace q2::test {

using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using WsError = boost::beast::error_code;

class WsClient {
 public:
  explicit WsClient(boost::asio::io_context& ioc) : ws_(ioc) {}
  // Blocking: connected to 127.0.0.1 at `port` and greeted, or throws.
  WsClient(boost::asio::io_context& ioc, uint16_t port);
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Blocking; throws when it cannot reach `host` at `port` or is not let in.
  void connect(const std::string& host, const std::string& port);
  void send(const online::Message& message) { sendBytes(online::encodeMessage(message)); }
  void sendBytes(const std::string& bytes);
  // The next message's bytes, or nullopt when the connection ended.
  std::optional<std::string> nextBytes();

  // Asynchronous: `done` once connected to `at` and greeted.
  void asyncConnect(const boost::asio::ip::tcp::endpoint& at, std::function<void(WsError)> done);
  // Sends `bytes` after what is already queued; `failed` when a write fails.
  void queue(std::string bytes, std::function<void(WsError)> failed);
  // `done` with the next message's bytes.
  void asyncNext(std::function<void(WsError, std::string)> done);

  WsStream& stream() { return ws_; }

 private:
  void writeNext(std::function<void(WsError)> failed);

  WsStream ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
};

}  // namespace q2::test
