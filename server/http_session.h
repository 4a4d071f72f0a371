// One HTTP connection: the site's files, until it asks to become a player's WebSocket.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "server/server_impl.h"

namespace q2::online {

// Serves the newly accepted `socket`.
void startHttpSession(boost::asio::ip::tcp::socket socket, Server::Impl& server);

}  // namespace q2::online
