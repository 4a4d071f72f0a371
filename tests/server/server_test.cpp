// The server on loopback, driven by plain WebSocket and HTTP clients.
#include "server/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "server/protocol.h"
#include "support/ws_client.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace q2::online;
namespace fs = std::filesystem;

// Runs a real server on loopback and checks it from outside, by what its clients receive and by
// its counters. RunningServer keeps the server on a thread of its own while the test's thread
// plays hosts, guests, watchers and browsers with blocking calls. A Pair takes two Clients through
// the handshake: the host gets a code, the guest joins with it and both are told they are paired,
// after which each one's relays reach the other. The tests declare the server before its clients,
// so the clients are gone before it stops.
class RunningServer {
 public:
  explicit RunningServer(ServerOptions options = {}) {
    options.address = "127.0.0.1";
    // Port 0 lets the system choose a free port, which port() then reports, so servers of
    // different tests never compete for a fixed one.
    options.port = 0;
    // Built here rather than on the new thread, so port() and stats() have a server to ask as soon
    // as the constructor returns.
    server_ = std::make_unique<Server>(options);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() {
    // run() has to return before join() can, and the thread must be joined before it is destroyed,
    // or std::thread ends the whole program.
    server_->stop();
    thread_.join();
  }
  uint16_t port() const { return server_->port(); }
  const ServerStats& stats() const { return server_->stats(); }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

// A test's client owns its io_context: each is driven by its own blocking calls.
class Client {
 public:
  explicit Client(uint16_t port) : ws_(ioc_, port) {}
  void send(const Message& m) { ws_.send(m); }
  void sendBytes(const std::string& bytes) { ws_.sendBytes(bytes); }
  // The next message, or nullopt when the connection ended.
  std::optional<Message> next() {
    const auto bytes = ws_.nextBytes();
    if (!bytes) return std::nullopt;
    Message m;
    // ASSERT_TRUE works only in functions that return void, so a message that does not parse marks
    // the test failed and is still handed back.
    EXPECT_TRUE(parseMessage(*bytes, m));
    return m;
  }
  q2::test::WsStream& ws() { return ws_.stream(); }

 private:
  // Declared before ws_, which is built on it and has to be destroyed first.
  net::io_context ioc_;
  q2::test::WsClient ws_;
};

Message hostHello() {
  Message m = messageOf(Type::Host);
  m.version = kProtocolVersion;
  return m;
}

Message joinHello(const std::string& code) {
  Message m = messageOf(Type::Join);
  m.version = kProtocolVersion;
  m.code = code;
  return m;
}

Message relay(const std::string& payload) {
  Message m = messageOf(Type::Relay);
  m.payload = payload;
  return m;
}

// Reads exactly one message and then the end of the connection, so anything else still waiting for
// this client has to be read before the call. The ASSERT leaves only this helper; the calling test
// goes on.
void expectError(Client& c, ErrorKind kind) {
  const auto m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Type::Error);
  EXPECT_EQ(m->error, kind) << errorText(m->error);
  EXPECT_FALSE(c.next());  // and the server ends the connection
}

// A host with its code and a guest in its game, both told they are paired.
struct Pair {
  explicit Pair(uint16_t port) : host(port), guest(port) {
    host.send(hostHello());
    const auto told = host.next();
    EXPECT_TRUE(told && told->type == Type::Code);
    // Without an answer the code stays empty, so the failure is reported instead of an empty
    // optional being read.
    code = told ? told->code : "";
    guest.send(joinHello(code));
    const auto a = host.next();
    const auto b = guest.next();
    // Role 1 is the host and role 2 the guest; the watchers' tests find the same numbers on the
    // messages they see.
    EXPECT_TRUE(a && a->type == Type::Paired && a->role == 1);
    EXPECT_TRUE(b && b->type == Type::Paired && b->role == 2);
  }
  Client host;
  Client guest;
  std::string code;
};

TEST(Protocol, CodesAreTypedLoosely) {
  const struct {
    const char* text;
    const char* code;
  } cases[] = {{"abcd-efgh", "ABCDEFGH"}, {"ABCDEFGH", "ABCDEFGH"},
               {"abcd efgh", "ABCDEFGH"}, {"ABCDEFG", ""},
               {"ABCDEFGHJ", ""},         {"ABCDEFG0", ""},
               {"ABCDEFGI", ""},          {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(normalizeCode(c.text), c.code) << c.text;
  const std::string a = newCode();
  // A new code is already in the normal form, so normalizing it changes nothing.
  EXPECT_EQ(normalizeCode(a), a);
  EXPECT_NE(newCode(), a);
}

TEST(Server, PairsTwoPlayersAndRelaysBothWays) {
  RunningServer server;
  Pair p(server.port());
  p.host.send(relay("to the guest"));
  // The length is given because the text begins with a zero byte, where a plain C string would
  // end: 1 + 6 + 1 = 8 bytes. The 0xff is not valid UTF-8, so the payload arrives whole only if it
  // is treated as binary.
  p.guest.send(relay(std::string("\0binary\xff", 8)));
  auto m = p.guest.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "to the guest");
  m = p.host.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, std::string("\0binary\xff", 8));

  // The code is still known while the game runs, so a second guest hears Full and not NoSuchGame.
  Client third(server.port());
  third.send(joinHello(p.code));
  expectError(third, ErrorKind::Full);

  p.guest.ws().close(websocket::close_code::normal);
  m = p.host.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Type::Gone);
}

TEST(Server, RefusesUnknownCodesBadHellosAndFrames) {
  RunningServer server;
  Pair p(server.port());  // a game in play, which none of the faults below may touch
  {
    Client c(server.port());
    c.send(joinHello(newCode()));
    expectError(c, ErrorKind::NoSuchGame);
  }
  {
    Client c(server.port());
    Message m = hostHello();
    m.version = kProtocolVersion + 1;
    c.send(m);
    expectError(c, ErrorKind::BadVersion);
  }
  const std::string bad[] = {
      std::string("\x05", 1) + "relay before hello",
      "\x09",
      std::string("\x02\x01", 2) + "SHORT",
  };
  // A refusal ends the connection, so each of these goes out as the first message of a new client.
  for (const std::string& bytes : bad) {
    Client c(server.port());
    c.sendBytes(bytes);
    expectError(c, ErrorKind::BadMessage);
  }
  {
    Client c(server.port());  // a text frame is no message
    // The bytes are those of a good hello, so only the kind of frame can be the reason for the
    // refusal.
    c.ws().text(true);
    c.ws().write(net::buffer(encodeMessage(hostHello())));
    expectError(c, ErrorKind::BadMessage);
  }
  {
    Client c(server.port());  // over the size cap: the stream itself refuses it
    c.send(hostHello());
    ASSERT_TRUE(c.next());
    beast::error_code ec;
    // The payload alone is as long as the cap, so the type in front of it takes the message over.
    // The error code keeps a connection cut during the write from throwing out of the test.
    c.ws().write(net::buffer(encodeMessage(relay(std::string(kMaxMessageBytes, 'x')))), ec);
    EXPECT_FALSE(c.next());
  }
  {
    // A refused join and, in the same write, a whole message, the start of a fragmented one and
    // its end: what follows a refusal is never read beside the close.
    Client c(server.port());
    // Builds one frame by hand: the first byte as given, then the mask bit with the length, the
    // four key bytes and the payload. The length has to fit the short form, up to 125 bytes: "def"
    // gives 0x80 | 3 = 0x83.
    auto frame = [](uint8_t first, const std::string& payload) {
      // A client's frame, masked with the key 0, which leaves the payload as it is.
      return std::string{
                 static_cast<char>(first), static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0} +
             payload;
    };
    // 0x82 is a whole binary message, 0x02 a binary one with more to come, and 0x80 the
    // continuation that ends it.
    const std::string bytes = frame(0x82, encodeMessage(joinHello(newCode()))) +
                              frame(0x82, encodeMessage(relay("xx"))) +
                              frame(0x02, std::string(1, '\x05') + "abc") + frame(0x80, "def");
    // Written to the socket below the WebSocket layer, which would otherwise wrap these bytes in a
    // frame of its own.
    net::write(beast::get_lowest_layer(c.ws()).socket(), net::buffer(bytes));
    expectError(c, ErrorKind::NoSuchGame);
  }
  p.host.send(relay("still here"));
  const auto m = p.guest.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "still here");
}

TEST(Server, CutsOffAFloodOfMessages) {
  ServerOptions o;
  // With 20 at once and 50 a second, 40 messages spread over 0.4 s would stay within the limit, so
  // the loop below has to send them faster than that.
  o.messagesPerSecond = 50;
  o.messageBurst = 20;
  RunningServer server(o);
  Pair p(server.port());
  for (int i = 0; i < 40; ++i) p.host.send(relay("x"));
  int relayed = 0;
  std::optional<Message> m;
  while ((m = p.guest.next()) && m->type == Type::Relay) ++relayed;
  // The loop also ends when the connection does, with m empty; here it must have stopped at a
  // message.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Type::Gone);
  // How many get through depends on the sender's speed, so the count is checked between loose
  // bounds.
  EXPECT_LT(relayed, 40);
  EXPECT_GE(relayed, 15);
  expectError(p.host, ErrorKind::TooFast);
}

TEST(Server, UnusedCodesExpire) {
  ServerOptions o;
  o.codeLifetime = std::chrono::milliseconds(200);
  RunningServer server(o);
  Client host(server.port());
  host.send(hostHello());
  const auto code = host.next();
  ASSERT_TRUE(code);
  // Waits in the read until the server itself reports the expiry, so the test needs no sleep of
  // its own.
  expectError(host, ErrorKind::Expired);
  Client late(server.port());
  late.send(joinHello(code->code));
  expectError(late, ErrorKind::NoSuchGame);
  EXPECT_EQ(server.stats().games, 0u);
}

TEST(Server, ASlowReaderIsCutOffAlone) {
  ServerOptions o;
  // About 16 of the 4000-byte chunks below fit in this queue. The two message limits are raised so
  // that the host is not cut off for flooding first.
  o.maxQueuedBytes = 64 * 1024;
  o.messagesPerSecond = 1e6;
  o.messageBurst = 1e6;
  RunningServer server(o);
  Pair slow(server.port());
  Pair other(server.port());
  // The guest never reads: its socket buffers fill, then the server's queue for it.
  const std::string chunk(4000, 'k');
  bool gone = false;
  for (int i = 0; i < 5000 && !gone; ++i) {
    slow.host.send(relay(chunk));
    beast::error_code ec;
    // A blocking read would hang while the guest is still connected. The guest sends nothing, so
    // the first bytes waiting here are taken as the news that it is gone.
    if (beast::get_lowest_layer(slow.host.ws()).socket().available(ec) > 0) gone = true;
  }
  ASSERT_TRUE(gone) << "the host was never told";
  const auto m = slow.host.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, Type::Gone);
  EXPECT_GE(server.stats().dropped, 1u);
  other.host.send(relay("unaffected"));
  const auto n = other.guest.next();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->payload, "unaffected");
}

Message watchHello(const std::string& code) {
  Message m = messageOf(Type::Watch);
  m.version = kProtocolVersion;
  m.code = code;
  return m;
}

// The next Seen of a watcher, as "ROLE:payload".
std::string nextSeen(Client& watcher) {
  // Whatever comes is turned into text, so a wrong type or an early end shows up in the failed
  // comparison instead of stopping the test.
  const auto m = watcher.next();
  if (!m) return "(ended)";
  if (m->type != Type::Seen) return "(type " + std::to_string(static_cast<int>(m->type)) + ")";
  return std::to_string(m->role) + ":" + m->payload;
}

TEST(Server, WatchersFollowAGameFromItsStart) {
  ServerOptions o;
  o.maxWatchers = 2;
  // The ten chunks below come to 10 x 4001 = 40010 bytes, over twice this limit, so a watcher can
  // get them all only if they are not queued for it at once.
  o.maxQueuedBytes = 16 * 1024;
  RunningServer server(o);
  Pair p(server.port());
  // More than a reader's queue holds, before anybody watches.
  const std::string chunk(4000, 'k');
  for (int i = 0; i < 10; ++i) {
    p.host.send(relay(chunk + std::to_string(i)));
    // Reading each chunk keeps the guest's own queue short and proves the server has handled it
    // before the watcher comes.
    ASSERT_TRUE(p.guest.next());
  }
  p.guest.send(relay("from the guest"));
  ASSERT_TRUE(p.host.next());

  Client watcher(server.port());
  watcher.send(watchHello(p.code));
  const auto watching = watcher.next();
  // Role 3 is a watcher.
  ASSERT_TRUE(watching && watching->type == Type::Paired && watching->role == 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(nextSeen(watcher), "1:" + chunk + std::to_string(i));
  EXPECT_EQ(nextSeen(watcher), "2:from the guest");
  p.host.send(relay("live"));
  EXPECT_EQ(nextSeen(watcher), "1:live");

  Client second(server.port());
  second.send(watchHello(p.code));
  ASSERT_TRUE(second.next());
  Client third(server.port());
  third.send(watchHello(p.code));
  // The first two watchers take both places, so this one is refused though the game goes on.
  expectError(third, ErrorKind::NotWatchable);
  second.send(relay("a watcher only listens"));
  std::optional<Message> m;
  // This watcher has not read the game so far, which lies in front of the error, so it is skipped
  // here.
  while ((m = second.next()) && m->type == Type::Seen) {
  }
  ASSERT_TRUE(m);
  EXPECT_EQ(m->error, ErrorKind::BadMessage);

  // The guest leaves; the host plays on alone, still followed; then the host leaves too, and
  // the watcher, having it all, is let go.
  p.guest.ws().close(websocket::close_code::normal);
  // An empty payload tells a watcher that the player of that role has left.
  EXPECT_EQ(nextSeen(watcher), "2:");
  ASSERT_EQ(p.host.next()->type, Type::Gone);
  p.host.send(relay("alone"));
  EXPECT_EQ(nextSeen(watcher), "1:alone");
  p.host.ws().close(websocket::close_code::normal);
  EXPECT_EQ(nextSeen(watcher), "1:");
  EXPECT_EQ(nextSeen(watcher), "(ended)");
  Client late(server.port());
  late.send(watchHello(p.code));
  expectError(late, ErrorKind::NoSuchGame);
  // The server clears up on its own thread, perhaps after the clients have seen the end, so it
  // gets up to 100 x 10 ms, a second in all.
  for (int i = 0; i < 100 && server.stats().backlogBytes > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server.stats().backlogBytes, 0u) << "an ended game's messages are kept";
}

TEST(Server, AGameTooLongToKeepCannotBeWatched) {
  ServerOptions o;
  // Two of the 4000-byte relays below fit, 8000 bytes; the third makes 12000 and goes over.
  o.maxWatchBacklogBytes = 10000;
  RunningServer server(o);
  Pair p(server.port());
  Client watcher(server.port());
  watcher.send(watchHello(p.code));
  ASSERT_TRUE(watcher.next());
  for (int i = 0; i < 3; ++i) {
    p.host.send(relay(std::string(4000, 'x')));
    ASSERT_TRUE(p.guest.next());  // the players are not touched
  }
  std::optional<Message> m;
  while ((m = watcher.next()) && m->type == Type::Seen) {
  }
  ASSERT_TRUE(m);
  EXPECT_EQ(m->error, ErrorKind::NotWatchable);
  Client late(server.port());
  late.send(watchHello(p.code));
  // The game still exists, so the answer is NotWatchable and not NoSuchGame.
  expectError(late, ErrorKind::NotWatchable);
  // What was kept is let go as soon as the game can no longer be followed, not only when it ends.
  EXPECT_EQ(server.stats().backlogBytes, 0u);
  p.host.send(relay("still played"));
  EXPECT_EQ(p.guest.next()->payload, "still played");
}

struct HttpReply {
  unsigned status = 0;
  std::string body;
  std::string type;
};

// Sends the target exactly as written, so the dots and doubled slashes in the table reach the
// server, where a browser would tidy some of them first. A network error throws and fails the
// test.
HttpReply get(uint16_t port, const std::string& target) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return {res.result_int(), res.body(), std::string(res[http::field::content_type])};
}

TEST(Server, ServesTheSiteFolderAndNothingOutsideIt) {
  const fs::path dir = fs::temp_directory_path() / ("q2-site-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "site" / "sub");
  std::ofstream(dir / "site" / "index.html") << "<p>page";
  std::ofstream(dir / "site" / "quorv2.wasm") << "wasm";
  std::ofstream(dir / "site" / "sub" / "index.html") << "sub";
  std::ofstream(dir / "secret.txt") << "secret";
  // Two links lead out of the site, one by an absolute and one by a relative path. Of the two that
  // stay within it, inside.html is served, while self, an absolute link to the site folder, is
  // refused.
  fs::create_symlink(dir / "secret.txt", dir / "site" / "link.txt");
  fs::create_symlink("../secret.txt", dir / "site" / "up.txt");
  fs::create_symlink("sub/index.html", dir / "site" / "inside.html");
  fs::create_symlink(dir / "site", dir / "site" / "self");
  // A directory with the name of an index page, so /odd/ finds the name but no file to serve.
  fs::create_directories(dir / "site" / "odd" / "index.html");
  // Opening a FIFO to read normally waits for a writer, so a server that tried would hang on this
  // request instead of answering 404.
  ASSERT_EQ(mkfifo((dir / "site" / "pipe.txt").c_str(), 0600), 0);
  ServerOptions o;
  o.site = (dir / "site").string();
  RunningServer server(o);

  const struct {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/", 200, "<p>page"},
      {"/?join=ABCDEFGH", 200, "<p>page"},
      {"/quorv2.wasm", 200, "wasm"},
      {"/sub", 200, "sub"},
      {"/sub/", 200, "sub"},
      {"/../secret.txt", 404, nullptr},
      {"/sub/../../secret.txt", 404, nullptr},
      {"/%2e%2e/secret.txt", 404, nullptr},
      {"/link.txt", 404, nullptr},
      {"/up.txt", 404, nullptr},
      {"/self/index.html", 404, nullptr},
      {"/inside.html", 200, "sub"},
      {"//sub//index.html", 200, "sub"},
      {"/odd/", 404, nullptr},
      {"/odd", 404, nullptr},
      {"/pipe.txt", 404, nullptr},
      {"/missing.js", 404, nullptr},
      {"/play", 404, nullptr},
  };
  for (const auto& c : cases) {
    const HttpReply r = get(server.port(), c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    // A null body stands for a refusal, whose wording is free as long as nothing of the outside
    // file is in it.
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    } else {
      EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.target;
    }
  }
  // Browsers compile WebAssembly while it downloads only when it comes with this type.
  EXPECT_EQ(get(server.port(), "/quorv2.wasm").type, "application/wasm");
  fs::remove_all(dir);
}

}  // namespace
