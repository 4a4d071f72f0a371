// The lockstep frontend's files: the host shares what each read, lock and write of its own came
// to, and the guest's game follows that.
#include <algorithm>
#include <chrono>

#include "console/net/lockstep_frontend.h"

namespace q2 {

namespace {

// The host's game may stand a while at a file of its own (another game holding the table's lock)
// before it can say what came of it.
constexpr double kHostFileSeconds = 10;

}  // namespace

void LockstepFrontend::shareFile(LockstepFile::Op op, uint8_t result, const std::string& text) {
  if (otherGone_) return;
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::File;
  m.file.seq = filesShared_++;
  m.file.op = op;
  m.file.result = result;
  size_t from = 0;
  do {
    const size_t part = std::min(kLockstepFilePart, text.size() - from);
    m.file.text = text.substr(from, part);
    from += part;
    m.file.more = from < text.size();
    link_.send(encodeLockstep(m));
  } while (from < text.size());
}

bool LockstepFrontend::hostFile(LockstepFile::Op op, LockstepFile& outcome) {
  if (stopped_ || otherGone_ || outOfStepAt_ >= 0) return false;
  if (!standUntil([&] { return !hostFiles_.empty(); }, heldMs_,
                  options_.goneAfterSeconds + kHostFileSeconds) ||
      hostFiles_.empty()) {
    return false;
  }
  outcome = hostFiles_.next();
  if (outcome.op == op) return true;
  partWays(heldMs_ / 1000);  // the two games do different things with their files
  return false;
}

FileRead LockstepFrontend::readFile(const std::string& path, size_t maxBytes,
                                    std::string_view what) {
  if (options_.role == OnlineRole::Host) {
    FileRead read = inner_.readFile(hostPath(path), maxBytes, what);
    shareFile(LockstepFile::Op::Read, static_cast<uint8_t>(read.result),
              read.result == FileRead::Result::Read ? read.bytes : read.problem);
    return read;
  }
  LockstepFile host;
  FileRead read;
  if (hostFile(LockstepFile::Op::Read, host)) {
    if (followRead(std::move(host), maxBytes, read)) return read;
    partWays(heldMs_ / 1000);
  }
  return inner_.readFile(hostPath(path), maxBytes, what);
}

std::string LockstepFrontend::changeFile(FileChange change, const std::string& path,
                                         const std::function<std::string()>& make) {
  const LockstepFile::Op op = fileOpOf(change);
  if (options_.role == OnlineRole::Host) {
    const auto began = Clock::now();
    std::string problem = inner_.changeFile(change, path, make);
    // The console's clock stood while the game waited for its lock.
    if (options_.realTime) offset_ += std::chrono::duration<double>(Clock::now() - began).count();
    shareFile(op, 0, problem);
    return problem;
  }
  LockstepFile host;
  if (!hostFile(op, host)) return inner_.changeFile(change, path, make);
  return followChange(change, host, make);
}

}  // namespace q2
