// The server's reading of a game's message: any bytes are refused or read as one message, and a
// message read writes back to exactly the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  q2::online::Message m;
  if (!q2::online::parseMessage(bytes, m)) return 0;
  if (q2::online::encodeMessage(m) != bytes) std::abort();
  if (!m.code.empty() && q2::online::normalizeCode(m.code) != m.code) std::abort();
  return 0;
}
