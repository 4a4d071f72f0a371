#include "console/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

namespace q2 {

namespace {

std::string errnoText() {
  return std::strerror(errno);
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// The path up to and including its last '/', "" when it has none.
std::string folderPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void syncDirectory(const std::string& path) {
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);  // some file systems refuse this; the rename itself has happened
  ::close(dir);
}

std::string uniqueSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// What `path` itself is, when it exists and is no file the game may write: "" for a regular
// file, a link or a new name.
std::string unwritableKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  return kindOf(st.st_mode);
}

// Gives the file behind `fd`, one of this user's, the permission bits and group of `model`, the
// file it replaces or guards.
void shareLike(int fd, const struct stat& model) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return;
  // Only a member of the group may give a file to it; for anyone else the file keeps the
  // creator's group, as it would have anyway.
  if (own.st_gid != model.st_gid) {
    const int given = ::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    (void)given;
  }
  if ((own.st_mode & 07777) != (model.st_mode & 0777)) ::fchmod(fd, model.st_mode & 0777);
}

}  // namespace

std::string becauseOfErrno() {
  return errno == 0 ? "" : std::string(": ") + std::strerror(errno);
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool folderBlocked(const std::string& path) {
  for (std::string dir = directoryOf(path);; dir = directoryOf(dir)) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    if ((errno != ENOENT && errno != ENOTDIR) || dir == "." || dir == "/") return false;
  }
}

bool pathExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

ReadOutcome readRegularFile(const std::string& path, size_t maxBytes, std::string_view what,
                            std::string& text, std::string& problem) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
  // O_NOCTTY: a terminal named here never becomes the game's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const bool absent = errno == ENOENT || errno == ENOTDIR;
    problem = errnoText();
    return absent ? ReadOutcome::Absent : ReadOutcome::Failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    problem = errnoText();
    ::close(fd);
    return ReadOutcome::Failed;
  }
  const auto tooLarge = [&](unsigned long long size) {
    problem = "it is " + std::to_string(size) + " bytes, larger than " + std::string(what) +
              " can be (" + std::to_string(maxBytes) + " bytes at most)";
    ::close(fd);
    return ReadOutcome::TooLarge;
  };
  if (!S_ISREG(st.st_mode)) {
    problem = "it is " + kindOf(st.st_mode) + ", not a regular file";
    ::close(fd);
    return ReadOutcome::NotRegular;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return tooLarge(static_cast<unsigned long long>(st.st_size));
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = errnoText();
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) return tooLarge(bytes.size());  // it grew while being read
  }
  ::close(fd);
  text = std::move(bytes);
  return ReadOutcome::Read;
}

bool resolveLinks(const std::string& path, std::string& target, std::string& problem) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return true;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) {
      problem = errnoText();
      return false;
    }
    if (static_cast<size_t>(n) >= link.size()) continue;  // changed meanwhile: read it again
    link.resize(static_cast<size_t>(n));
    if (!link.starts_with('/')) link.insert(0, folderPrefix(current));
    current = std::move(link);
  }
  problem = "too many levels of symbolic links";
  return false;
}

bool writableTarget(const std::string& path, std::string& target, std::string& problem) {
  if (!resolveLinks(path, target, problem)) return false;
  const std::string kind = unwritableKind(target);
  if (kind.empty()) return true;
  problem = target == path ? "it is " + kind + ", not a regular file"
                           : "it leads to " + target + ", " + kind + ", not a regular file";
  return false;
}

bool canReplace(const std::string& path, std::string& problem) {
  std::string target;
  if (!writableTarget(path, target, problem)) return false;
  ReplacementFile trial;  // removed again when dropped
  if (trial.create(target, problem)) return true;
  problem = "cannot create a file in " + directoryOf(target) + " (" + problem + ")";
  return false;
}

namespace {
LockProvider* lockProvider = nullptr;
}  // namespace

void setLockProvider(LockProvider* provider) {
  lockProvider = provider;
}

FileLock::Outcome FileLock::acquire(const std::string& path, double timeoutSeconds,
                                    const std::function<void()>& onBusy, std::string& problem,
                                    const std::string& sharedWith) {
  release();
  if (lockProvider) {
    const Outcome outcome = lockProvider->acquire(path, timeoutSeconds, problem);
    if (outcome == Outcome::Held) provided_ = path;
    return outcome;
  }
  // Refused before it is opened: opening a device can do things of its own.
  if (const std::string kind = unwritableKind(path); !kind.empty()) {
    problem = "it is " + kind + ", not a regular file";
    return Outcome::Failed;
  }
  // O_NONBLOCK: a FIFO put there since is opened at once instead of waiting for a writer, and
  // then refused with the rest.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               0666);
  if (fd_ < 0) {
    problem = errnoText();
    return Outcome::Failed;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    problem = errnoText();
    release();
    return Outcome::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    problem = "it is " + kindOf(st.st_mode) + ", not a regular file";
    release();
    return Outcome::Failed;
  }
  // Only an empty file of one name can be a lock of ours to adjust: a hard link planted there
  // to another of this user's files keeps its permissions.
  struct stat guarded;
  if (st.st_uid == ::geteuid() && st.st_nlink == 1 && st.st_size == 0 && !sharedWith.empty() &&
      ::stat(sharedWith.c_str(), &guarded) == 0 && S_ISREG(guarded.st_mode)) {
    shareLike(fd_, guarded);
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  bool told = false;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Outcome::Held;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      // A file system without locks (some network mounts): saves stay atomic, only the
      // turn-taking between games is lost.
      return Outcome::Held;
    }
    if (errno != EWOULDBLOCK) {
      problem = errnoText();
      release();
      return Outcome::Failed;
    }
    if (!told) {
      told = true;
      if (onBusy) onBusy();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      release();
      return Outcome::Busy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FileLock::release() {
  if (!provided_.empty() && lockProvider) lockProvider->release(provided_);
  provided_.clear();
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  fd_ = -1;
}

bool ReplacementFile::create(const std::string& target, std::string& problem) {
  discard();
  if (const std::string kind = unwritableKind(target); !kind.empty()) {
    problem = target + " is " + kind + ", not a regular file";
    return false;
  }
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = target + "." + uniqueSuffix() + ".tmp";
    // O_EXCL: a name planted there, a hard link or a symbolic link, is never written through.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = candidate;
      break;
    }
    if (errno != EEXIST) {
      problem = errnoText();
      return false;
    }
  }
  if (fd_ < 0) {
    problem = "no free name for a temporary file";
    return false;
  }
  // The replacement keeps the permissions and group of the file it replaces (a table shared by a
  // group).
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) shareLike(fd_, st);
  return true;
}

bool ReplacementFile::write(std::string_view bytes, std::string& problem) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = errnoText();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReplacementFile::finish(std::string& problem) {
  if (::fsync(fd_) != 0) {
    problem = errnoText();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    problem = errnoText();
    return false;
  }
  return true;
}

bool ReplacementFile::replace(std::string& problem) {
  // Once more at the last moment: what was put there meanwhile is not renamed over either.
  if (const std::string kind = unwritableKind(target_); !kind.empty()) {
    problem = target_ + " is now " + kind + ", not a regular file";
    discard();
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    problem = errnoText();
    return false;
  }
  temporary_.clear();
  syncDirectory(target_);
  return true;
}

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool replaceFile(const std::string& path, std::string_view bytes, std::string& problem) {
  std::string target;
  if (!writableTarget(path, target, problem)) return false;
  ReplacementFile file;
  return file.create(target, problem) && file.write(bytes, problem) && file.finish(problem) &&
         file.replace(problem);
}

int createNewFile(const std::string& path, bool& taken, std::string& problem) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  taken = fd < 0 && errno == EEXIST;
  if (fd < 0) problem = errnoText();
  return fd;
}

bool makeFolder(const std::string& folder) {
  std::string problem;
  return makeFolder(folder, problem);
}

bool makeFolder(const std::string& folder, std::string& problem) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = errnoText();
      if (partial != folder) problem = "cannot create " + partial + " (" + problem + ")";
      return false;
    }
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    problem = errnoText();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = S_ISREG(st.st_mode) ? "it is a file, not a directory"
                                  : "it is " + kindOf(st.st_mode) + ", not a directory";
    return false;
  }
  return true;
}

}  // namespace q2
