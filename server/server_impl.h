// What the server's connections share: its options, its one io_context, its games and counts.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/games.h"
#include "server/server.h"
#include "server/site.h"

namespace q2::online {

struct Server::Impl {
  explicit Impl(const ServerOptions& o) : options(o) {}

  void accept();
  void onAccepted(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  ServerOptions options;
  boost::asio::io_context ioc{1};  // first member: the last to go, after everything that uses it
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  boost::asio::steady_timer acceptRetry{ioc};
  Site site;
  Games games;
  ServerStats stats;
};

}  // namespace q2::online
