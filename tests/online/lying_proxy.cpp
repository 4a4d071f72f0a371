// lying_proxy PORT_FILE UPSTREAM_HOST UPSTREAM_PORT LIE: stands between one game and the server
// and makes that game lie on the wire, so that the other side's checks meet a real liar through
// the real server. It listens on 127.0.0.1 (any free port, written to PORT_FILE), takes one
// connection, and relays it to the server both ways, changing only what that game sends:
//   hash  the hashes from console second 3 on are not the game's own;
//   keys  the game's E S D F (player 2's steering) go out as the arrows, player 1's.
// What the server sends back passes unchanged. It ends when either side does, or after 120 s.
#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "console/keys.h"
#include "console/net/lockstep_messages.h"
#include "server/protocol.h"
#include "support/ws_client.h"

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Socket = q2::test::WsStream;

uint8_t arrowOf(uint8_t scanCode) {
  switch (scanCode) {
    case q2::scan::kE:
      return q2::scan::kUp;
    case q2::scan::kS:
      return q2::scan::kLeft;
    case q2::scan::kD:
      return q2::scan::kDown;
    case q2::scan::kF:
      return q2::scan::kRight;
    default:
      return 0;
  }
}

// The envelope as the game sent it, its relayed game message changed by the lie.
std::string lie(const std::string& bytes, const std::string& how, int& told) {
  q2::online::Message envelope;
  q2::LockstepMessage m;
  if (!q2::online::parseMessage(bytes, envelope) || envelope.type != q2::online::Type::Relay ||
      !q2::parseLockstep(envelope.payload, m)) {
    return bytes;
  }
  bool changed = false;
  if (how == "hash" && m.kind == q2::LockstepMessage::Kind::Hash && m.at >= 3) {
    m.hash ^= 0x5a5a;
    changed = true;
  } else if (how == "keys" && m.kind == q2::LockstepMessage::Kind::Input) {
    for (q2::RawKey& key : m.keys) {
      if (const uint8_t arrow = arrowOf(key.scanCode)) {
        key.scanCode = arrow;
        key.extended = true;
        changed = true;
      }
    }
  }
  if (!changed) return bytes;
  if (told++ == 0) std::cerr << "lying_proxy: the first lie, at " << m.at << "\n";
  envelope.payload = q2::encodeLockstep(m);
  return q2::online::encodeMessage(envelope);
}

// Copies messages from `from` to `to`, one at a time, until either ends; then ends both. Both
// directions run on one thread, each stream with at most one read and one write under way.
struct Relay : std::enable_shared_from_this<Relay> {
  Relay(Socket& in, Socket& out, std::string lie) : from(in), to(out), how(std::move(lie)) {}
  Socket& from;
  Socket& to;
  std::string how;
  beast::flat_buffer buffer;
  std::string bytes;
  int told = 0;

  void next() {
    buffer.clear();
    from.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->end();
      self->bytes = beast::buffers_to_string(self->buffer.data());
      if (!self->how.empty()) self->bytes = lie(self->bytes, self->how, self->told);
      self->to.async_write(net::buffer(self->bytes), [self](beast::error_code ec2, size_t) {
        if (ec2) return self->end();
        self->next();
      });
    });
  }
  void end() {
    beast::error_code ignored;
    beast::get_lowest_layer(from).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(to).socket().shutdown(tcp::socket::shutdown_both, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[4]) != "hash" && std::string(argv[4]) != "keys")) {
    std::cerr << "usage: lying_proxy PORT_FILE UPSTREAM_HOST UPSTREAM_PORT hash|keys\n";
    return 2;
  }
  const std::string how = argv[4];
  // Bounded: a test that forgets it does not leave it behind for long.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    std::cerr << "lying_proxy: 120 s are up\n";
    std::_Exit(1);
  }).detach();
  try {
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    {
      std::ofstream portFile(argv[1]);
      portFile << acceptor.local_endpoint().port() << "\n";
    }
    Socket game(ioc);
    acceptor.accept(beast::get_lowest_layer(game).socket());
    game.accept();
    game.binary(true);

    q2::test::WsClient server(ioc);
    server.connect(argv[2], argv[3]);

    std::make_shared<Relay>(server.stream(), game, "")->next();
    std::make_shared<Relay>(game, server.stream(), how)->next();
    ioc.run();
  } catch (const std::exception& e) {
    std::cerr << "lying_proxy: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
