/*
 * Reads a file from the host for a frontend, passing on bytes only when the read succeeded.
 */
#include "console/frontend.h"

#include "console/host_files.h"

namespace q2 {

FileRead Frontend::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  FileRead read;
  read.result = readRegularFile(path, maxBytes, what, read.bytes, read.problem);
  if (read.result != FileRead::Result::Read) read.bytes.clear();
  return read;
}

}  // namespace q2
