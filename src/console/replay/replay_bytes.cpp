/*
 * Writes and reads the primitive values of the replay format: varints, fixed-width numbers,
 * length-prefixed text and records, and a checksum. The put functions append to a string, and
 * ByteReader takes the same forms back from a moving position. Its read methods return false on a
 * fault and keep the first one, so a caller can return at once and look at error() later.
 */
#include "console/replay/replay_bytes.h"

#include <array>

namespace q2::replay_bytes {

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Each table entry is the remainder of one byte value after eight single-bit steps, so the
      // loop below can handle a byte per lookup.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putByte(std::string& out, uint8_t b) {
  out.push_back(static_cast<char>(b));
}

uint64_t zigzag(int64_t v) {
  // The shift of a negative v gives all ones, which flips the doubled value: -1 becomes 1, 1
  // becomes 2, -2 becomes 3.
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

void putFixed(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void putText(std::string& out, std::string_view text) {
  putVarint(out, text.size());
  out.append(text);
}

void putRecord(std::string& out, bool required, uint64_t kind, const std::string& payload) {
  putByte(out, required ? kRequired : kOptional);
  putVarint(out, kind);
  putVarint(out, payload.size());
  out += payload;
}

bool printable(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative or
    // above 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool goodFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string_view lastPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool goodFilePath(std::string_view path) {
  return goodFileName(lastPart(path)) && path.find('\0') == std::string_view::npos;
}

bool ByteReader::fail(ReplayError::Kind kind, const std::string& detail) {
  if (error_.kind == ReplayError::Kind::None) {
    error_.kind = kind;
    error_.detail = detail + " at byte " + std::to_string(pos_);
  }
  return false;
}

// Unlike fail(), this replaces a fault kept before and adds no position.
void ByteReader::refuse(ReplayError::Kind kind, const std::string& detail) {
  error_.kind = kind;
  error_.detail = detail;
}

bool ByteReader::byte(uint8_t& b) {
  if (pos_ >= bytes_.size()) return fail(ReplayError::Kind::Truncated, "end of file");
  b = static_cast<uint8_t>(bytes_[pos_++]);
  return true;
}

bool ByteReader::varint(uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = 0;
    if (!byte(b)) return false;
    // The tenth byte lands at bit 63, where only one bit is left in 64.
    if (shift == 63 && b > 1) return fail(ReplayError::Kind::Damaged, "number too large");
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return fail(ReplayError::Kind::Damaged, "number too long");
}

bool ByteReader::text(std::string& out, uint64_t max, const char* what) {
  uint64_t size = 0;
  if (!varint(size)) return false;
  if (size > max) return fail(ReplayError::Kind::Damaged, std::string("bad ") + what);
  // Comparing with what is left, rather than adding to pos_, cannot overflow on a huge length.
  if (size > left()) return fail(ReplayError::Kind::Truncated, "end of file");
  out.assign(bytes_.substr(pos_, static_cast<size_t>(size)));
  pos_ += static_cast<size_t>(size);
  return true;
}

}  // namespace q2::replay_bytes
