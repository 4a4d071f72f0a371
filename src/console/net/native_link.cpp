/*
 * Carries encoded messages between the game's thread and a WebSocket served by one io thread.
 * connect() resolves, connects and shakes hands on the caller's thread, then starts the thread
 * that runs the io_context. Outgoing bytes are posted to that thread and written one at a time
 * from the outbox; incoming ones are parsed there and put in the inbox, where next() picks them up
 * under the mutex. The destructor gives the outbox a moment to drain, then joins the thread.
 */
#include "console/net/native_link.h"

#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "server/protocol.h"
#include "server/socket_options.h"

namespace q2 {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace q2::online;

// `out` is written only on success, so a refused text leaves the caller's address as it was.
// Without a port the default of ServerAddress stays.
bool parseServerAddress(std::string_view text, ServerAddress& out) {
  for (const std::string_view scheme : {"ws://", "http://"}) {
    if (text.rfind(scheme, 0) == 0) text.remove_prefix(scheme.size());
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty() || text.find('/') != std::string_view::npos) return false;
  ServerAddress a;
  std::string_view port;
  if (text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    a.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // Splits at the first colon, so an IPv6 address needs its brackets: "fe80::1" would give the
    // host "fe80" and the port ":1", which fails the digit check below.
    const auto colon = text.find(':');
    a.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) return false;
  }
  if (a.host.empty()) return false;
  if (!port.empty()) {
    // Five digits keep `n` at 99999 or less, so the sum cannot overflow before the range check.
    if (port.size() > 5) return false;
    unsigned n = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
    a.port = std::string(port);
  }
  out = a;
  return true;
}

std::string serverAddressText(const ServerAddress& a) {
  // A colon in the host means IPv6, and the brackets keep it apart from the port's colon: "::1"
  // with port 8023 becomes "[::1]:8023".
  const bool v6 = a.host.find(':') != std::string::npos;
  return (v6 ? "[" + a.host + "]" : a.host) + ":" + a.port;
}

struct NativeLink::Impl {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  std::thread thread;
  bool running = false;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Message> inbox;  // envelopes as they came
  bool closed = false;        // no more will come
  std::string closeReason;

  std::deque<std::string> outbox;  // io thread only
  bool writing = false;
  bool ending = false;  // close once the outbox is sent
  net::steady_timer endBy{ioc};
  std::atomic<size_t> waiting{0};  // envelopes in the inbox, read without the lock
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};

  // Keeps one read pending: each completion files its envelope and calls read() again. After an
  // error it does not, and `closed` tells next() that the inbox will not fill any more. Bytes that
  // do not parse are counted in `received` but otherwise dropped.
  void read() {
    ws.async_read(buffer, [this](beast::error_code ec, size_t n) {
      std::lock_guard lock(mutex);
      if (ec) {
        closed = true;
        if (closeReason.empty()) closeReason = "the connection to the server ended";
        arrived.notify_all();
        return;
      }
      received += n;
      Message m;
      const auto d = buffer.data();
      if (parseMessage(std::string_view(static_cast<const char*>(d.data()), d.size()), m)) {
        inbox.push_back(std::move(m));
        ++waiting;
      }
      // Only after parsing, which reads straight from the buffer; left in place, these bytes would
      // be the front of the next message.
      buffer.consume(buffer.size());
      arrived.notify_all();
      read();
    });
  }

  void shutDown() {
    beast::error_code ignored;
    // The cancelled timer completes with an error, so its handler does not shut down a second
    // time.
    endBy.cancel();
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    ioc.stop();
  }

  void writeNext() {
    if (outbox.empty()) {
      writing = false;
      if (ending) shutDown();
      return;
    }
    // The stream allows one async_write at a time, and `writing` keeps post() from starting
    // another. The front string stays in the outbox until its write is done, because net::buffer
    // only points at it.
    writing = true;
    ws.async_write(net::buffer(outbox.front()), [this](beast::error_code ec, size_t n) {
      if (ec) {
        outbox.clear();
        writing = false;
        if (ending) shutDown();
        return;
      }
      sent += n;
      outbox.pop_front();
      writeNext();
    });
  }

  void post(std::string bytes) {
    // The outbox has no lock, so the push itself is moved to the io thread.
    net::post(ioc, [this, b = std::move(bytes)]() mutable {
      outbox.push_back(std::move(b));
      if (!writing) writeNext();
    });
  }

  // The next envelope within `seconds`; false at the end or on time-out (`timedOut`).
  bool next(Message& m, double seconds, bool& timedOut) {
    timedOut = false;
    if (seconds <= 0 && waiting == 0) {  // every wait of the game looks: never a timed wait
      std::lock_guard lock(mutex);
      // Once closed, control falls through to the wait below, which returns at once: what is left
      // in the inbox is handed out first, and only then is the end reported.
      if (!closed) {
        timedOut = true;
        return false;
      }
    }
    std::unique_lock lock(mutex);
    const bool ready = arrived.wait_for(lock, std::chrono::duration<double>(seconds),
                                        [&] { return !inbox.empty() || closed; });
    if (!inbox.empty()) {
      m = std::move(inbox.front());
      inbox.pop_front();
      --waiting;
      return true;
    }
    timedOut = !ready;
    return false;
  }
};

// The io_context, its threads' state and the stream are made when the game first uses the link:
// an offline game never touches the network code.
NativeLink::NativeLink() = default;

NativeLink::Impl& NativeLink::impl() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}

NativeLink::~NativeLink() {
  if (impl_ && impl_->running) {
    // What is queued (the last word to the other side) goes out first, for at most a second.
    net::post(impl_->ioc, [impl = impl_.get()] {
      impl->ending = true;
      // With no write under way the link ends now. Otherwise writeNext() ends it when the outbox
      // is empty or a write fails, and the timer does so if that takes over a second.
      if (!impl->writing) return impl->shutDown();
      impl->endBy.expires_after(std::chrono::seconds(1));
      impl->endBy.async_wait([impl](beast::error_code ec) {
        if (!ec) impl->shutDown();
      });
    });
    impl_->thread.join();
  }
}

bool NativeLink::connect(const ServerAddress& address, std::string& error) {
  Impl& s = impl();
  beast::error_code ec;
  tcp::resolver resolver(s.ioc);
  const auto endpoints = resolver.resolve(address.host, address.port, ec);
  if (!ec) {
    beast::get_lowest_layer(s.ws).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(s.ws).connect(endpoints, ec);
  }
  if (!ec) {
    beast::get_lowest_layer(s.ws).socket().set_option(tcp::no_delay(true), ec);
    online::capRetransmitGap(beast::get_lowest_layer(s.ws).socket().native_handle());
    // From here the WebSocket's own timeouts apply; the TCP stream's deadline must be off, or it
    // would cut the running connection.
    beast::get_lowest_layer(s.ws).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(10);
    timeout.idle_timeout = std::chrono::seconds(30);
    timeout.keep_alive_pings = true;
    s.ws.set_option(timeout);
    // A longer message fails the read, which ends the link.
    s.ws.read_message_max(kMaxReceivedBytes);
    s.ws.handshake(serverAddressText(address), "/play", ec);
  }
  if (ec) {
    error = "cannot reach the server at " + serverAddressText(address) + ": " + ec.message();
    return false;
  }
  s.ws.binary(true);
  // The read must be pending before the thread starts: run() returns as soon as the io_context has
  // no work.
  s.read();
  s.running = true;
  s.thread = std::thread([&s] { s.ioc.run(); });
  return true;
}

void NativeLink::post(const Message& m) {
  impl().post(encodeMessage(m));
}

bool NativeLink::next(Message& m, double seconds, bool& timedOut) {
  return impl().next(m, seconds, timedOut);
}

std::string NativeLink::endedBecause() const {
  if (!impl_) return "";
  // The io thread writes the reason under this lock. It is empty while the connection still
  // stands.
  std::lock_guard lock(impl_->mutex);
  return impl_->closeReason;
}

void NativeLink::drop() {
  Impl& s = impl();
  std::lock_guard lock(s.mutex);
  // With `closed` set, an empty inbox makes next() report the end instead of a time-out. The
  // socket is not touched, so messages already posted can still go out.
  s.closed = true;
  s.inbox.clear();
  s.waiting = 0;
}

uint64_t NativeLink::bytesSent() const {
  return impl_ ? impl_->sent.load() : 0;
}

uint64_t NativeLink::bytesReceived() const {
  return impl_ ? impl_->received.load() : 0;
}

}  // namespace q2
