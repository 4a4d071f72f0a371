#include "console/frontend.h"

#include <cerrno>
#include <cstring>

#include "console/host_files.h"

namespace q2 {

FileRead Frontend::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  FileRead read;
  switch (readRegularFile(path, maxBytes, what, read.bytes, read.problem)) {
    case ReadOutcome::Read:
      read.result = FileRead::Result::Read;
      break;
    case ReadOutcome::Failed:
      // Only a name that is not there is "no file"; any other failure is kept as it is.
      read.result = read.problem == std::strerror(ENOENT) || read.problem == std::strerror(ENOTDIR)
                        ? FileRead::Result::Absent
                        : FileRead::Result::Failed;
      break;
    case ReadOutcome::NotRegular:
      read.result = FileRead::Result::NotRegular;
      break;
    case ReadOutcome::TooLarge:
      read.result = FileRead::Result::TooLarge;
      break;
  }
  if (read.result != FileRead::Result::Read) read.bytes.clear();
  return read;
}

}  // namespace q2
