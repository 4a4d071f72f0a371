// What one game reads of the other's messages: any bytes are refused or read as one message, and
// a message read writes back to exactly the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/net/lockstep_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  q2::LockstepMessage m;
  if (!q2::parseLockstep(bytes, m)) return 0;
  if (q2::encodeLockstep(m) != bytes) std::abort();
  return 0;
}
