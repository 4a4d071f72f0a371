/*
 * Runs the console's server connection over a browser WebSocket and turns its callbacks into a
 * queue the game can wait on. connect() registers the callbacks, then sleeps in short steps until
 * one of them sets open_ or closed_. After that, arrived() decodes messages into inbox_ and next()
 * takes them out in arrival order. Each wait must go through q2NetSleep, because the callbacks can
 * run only while the C++ call is suspended.
 */
#include "console/net/web_link.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

namespace q2 {

namespace {

using namespace q2::online;

// The bodies are JavaScript, which clang-format would break ('===' into '== =').
// clang-format off
EM_ASYNC_JS(void, q2NetSleep, (double ms), {
  await new Promise((resolve) => setTimeout(resolve, ms));
});

EM_JS(double, q2NetNow, (), { return performance.now(); });
// clang-format on

EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
  static_cast<WebLink*>(user)->opened();
  return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
  // Only binary frames carry messages; a text frame is ignored without ending the link.
  if (!e->isText) static_cast<WebLink*>(user)->arrived(e->data, e->numBytes);
  return EM_TRUE;
}

EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent*, void* user) {
  static_cast<WebLink*>(user)->ended();
  return EM_TRUE;
}

EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
  static_cast<WebLink*>(user)->ended();
  return EM_TRUE;
}

}  // namespace

WebLink::~WebLink() {
  if (socket_ > 0) {
    emscripten_websocket_close(socket_, 1000, "");
    emscripten_websocket_delete(socket_);
  }
}

bool WebLink::connect(const std::string& url, std::string& error) {
  if (!emscripten_websocket_is_supported()) {
    error = "this browser has no WebSocket";
    return false;
  }
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = url.c_str();
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) {
    error = "cannot open " + url;
    return false;
  }
  // Set only after success, so a failed open leaves 0, which post() and the destructor take as no
  // socket.
  socket_ = socket;
  emscripten_websocket_set_onopen_callback(socket_, this, onOpen);
  emscripten_websocket_set_onmessage_callback(socket_, this, onMessage);
  emscripten_websocket_set_onclose_callback(socket_, this, onClose);
  emscripten_websocket_set_onerror_callback(socket_, this, onError);
  // The clock counts milliseconds, so this allows ten seconds; a close or error ends the wait
  // sooner.
  const double until = q2NetNow() + 10000;
  while (!open_ && !closed_ && q2NetNow() < until) q2NetSleep(10);
  if (!open_) {
    error = "cannot reach the server at " + url;
    return false;
  }
  return true;
}

void WebLink::arrived(const unsigned char* data, size_t size) {
  Message m;
  // Bytes that do not parse are dropped and the connection goes on.
  if (parseMessage(std::string_view(reinterpret_cast<const char*>(data), size), m)) {
    inbox_.push_back(std::move(m));
  }
}

bool WebLink::next(Message& m, double seconds, bool& timedOut) {
  timedOut = false;
  const double until = q2NetNow() + seconds * 1000;
  // Messages that came before the close are still handed out, since a filled inbox ends the loop
  // first.
  while (inbox_.empty() && !closed_) {
    const double left = until - q2NetNow();
    if (left <= 0) {
      timedOut = true;
      return false;
    }
    q2NetSleep(left < 4 ? left : 4);
  }
  // An empty inbox here means the link closed; timedOut stays false, which tells the caller the
  // two cases apart.
  if (inbox_.empty()) return false;
  m = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

void WebLink::post(const Message& m) {
  if (closed_ || socket_ <= 0) return;
  std::string bytes = encodeMessage(m);
  emscripten_websocket_send_binary(socket_, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string WebLink::endedBecause() const {
  return "the connection to the server ended";
}

void WebLink::drop() {
  closed_ = true;
  inbox_.clear();
}

}  // namespace q2
