#include "console/net/web_link.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

namespace q2 {

namespace {

using namespace q2::online;

EM_ASYNC_JS(void, q2NetSleep, (double ms), {
  await new Promise((resolve) => setTimeout(resolve, ms));
});

EM_JS(double, q2NetNow, (), { return performance.now(); });

EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
  static_cast<WebLink*>(user)->opened();
  return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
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
  socket_ = socket;
  emscripten_websocket_set_onopen_callback(socket_, this, onOpen);
  emscripten_websocket_set_onmessage_callback(socket_, this, onMessage);
  emscripten_websocket_set_onclose_callback(socket_, this, onClose);
  emscripten_websocket_set_onerror_callback(socket_, this, onError);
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
  if (parseMessage(std::string_view(reinterpret_cast<const char*>(data), size), m)) {
    inbox_.push_back(std::move(m));
  }
}

bool WebLink::next(Message& m, double seconds, bool& timedOut) {
  timedOut = false;
  const double until = q2NetNow() + seconds * 1000;
  while (inbox_.empty() && !closed_) {
    const double left = until - q2NetNow();
    if (left <= 0) {
      timedOut = true;
      return false;
    }
    q2NetSleep(left < 4 ? left : 4);
  }
  if (inbox_.empty()) return false;
  m = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

void WebLink::sendEnvelope(const Message& m) {
  if (closed_ || socket_ <= 0) return;
  std::string bytes = encodeMessage(m);
  emscripten_websocket_send_binary(socket_, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool WebLink::host(std::string& code, std::string& error) {
  Message hello = messageOf(Type::Host);
  hello.version = kProtocolVersion;
  sendEnvelope(hello);
  Message m;
  bool timedOut = false;
  if (!next(m, 10, timedOut) || m.type != Type::Code) {
    error = m.type == Type::Error ? errorText(m.error) : "the server did not give a code";
    return false;
  }
  code = m.code;
  return true;
}

WebLink::Wait WebLink::waitForGuest(double seconds, std::string& error) {
  Message m;
  bool timedOut = false;
  if (!next(m, seconds, timedOut)) {
    if (timedOut) return Wait::Timeout;
    error = "the connection to the server ended";
    return Wait::Failed;
  }
  return guestArrived(m, error) ? Wait::Paired : Wait::Failed;
}

bool WebLink::join(const std::string& code, std::string& error, bool& refused) {
  refused = false;
  Message hello = messageOf(Type::Join);
  hello.version = kProtocolVersion;
  hello.code = code;
  sendEnvelope(hello);
  Message m;
  bool timedOut = false;
  if (!next(m, 10, timedOut)) {
    error = timedOut ? "the server did not answer" : "the connection to the server ended";
    return false;
  }
  return joinAnswered(m, error, refused);
}

bool WebLink::watch(const std::string& code, std::string& error, bool& refused) {
  refused = false;
  Message hello = messageOf(Type::Watch);
  hello.version = kProtocolVersion;
  hello.code = code;
  sendEnvelope(hello);
  Message m;
  bool timedOut = false;
  if (!next(m, 10, timedOut)) {
    error = timedOut ? "the server did not answer" : "the connection to the server ended";
    return false;
  }
  return watchAnswered(m, error, refused);
}

void WebLink::send(std::string payload) {
  Message m = messageOf(Type::Relay);
  m.payload = std::move(payload);
  sendEnvelope(m);
}

NetLink::Receive WebLink::receive(std::string& payload, double seconds) {
  for (;;) {
    Message m;
    bool timedOut = false;
    if (!next(m, seconds, timedOut)) return timedOut ? Receive::Timeout : Receive::Closed;
    if (m.type == Type::Relay) {
      payload = std::move(m.payload);
      return Receive::Message;
    }
    if (m.type == Type::Seen) {
      payload = static_cast<char>(m.role) + m.payload;
      return Receive::Message;
    }
    if (m.type == Type::Gone || m.type == Type::Error) {
      closed_ = true;
      inbox_.clear();
      return Receive::Closed;
    }
  }
}

}  // namespace q2
