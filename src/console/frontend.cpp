#include "console/frontend.h"

#include "console/host_files.h"

namespace q2 {

FileRead Frontend::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  FileRead read;
  switch (readRegularFile(path, maxBytes, what, read.bytes, read.problem)) {
    case ReadOutcome::Read:
      read.result = FileRead::Result::Read;
      break;
    case ReadOutcome::Absent:
      read.result = FileRead::Result::Absent;
      break;
    case ReadOutcome::Failed:
      read.result = FileRead::Result::Failed;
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
