// A replay file's checksum made valid again after an edit, as a deliberate edit would: the tests
// that change a recording's bytes must get past the check to show what the replay then does.
#pragma once

#include <cstdint>
#include <string>

namespace q2::test {

// `bytes` with its CRC-32 appended, little-endian, as a replay file ends.
inline std::string withCrc(std::string bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    c ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  c ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(c >> (8 * i)));
  return bytes;
}

// A whole file whose last four bytes are replaced by the checksum of the rest.
inline std::string withValidCrc(std::string bytes) {
  bytes.resize(bytes.size() - 4);
  return withCrc(std::move(bytes));
}

}  // namespace q2::test
