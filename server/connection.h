// A player's (or watcher's) WebSocket connection: hello, then relayed messages, until either
// side ends. A fault of its own ends it alone.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/server_impl.h"

namespace q2::online {

// Takes over `socket`, whose HTTP `request` asked for the WebSocket.
void startConnection(boost::asio::ip::tcp::socket socket, Server::Impl& server,
                     const boost::beast::http::request<boost::beast::http::string_body>& request);

}  // namespace q2::online
