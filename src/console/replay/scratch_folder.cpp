/*
 * Makes a private temporary folder, writes new files into it and deletes it again. create() keeps
 * an open descriptor in dir_, and write() and the clearing of the folder work through it instead
 * of through the path. A dir_ of -1 means that there is no folder, in which case write() refuses
 * and remove() does nothing.
 */
#include "console/replay/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace q2 {

std::vector<std::string> ScratchFolder::bases() {
  std::vector<std::string> out;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // An unset, empty or relative value is passed over.
    if (value && value[0] == '/') out.emplace_back(value);
  }
  out.emplace_back("/tmp");
  return out;
}

bool ScratchFolder::create(const std::vector<std::string>& bases, std::string& problem) {
  // The object owns at most one folder, so an earlier one goes first.
  remove();
  problem = "no folder for it";
  for (const std::string& base : bases) {
    std::string name = base;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name += "/quorv2-replay-XXXXXX";
    // mkdtemp replaces the X characters inside `name` itself, which then holds the real path.
    if (!::mkdtemp(name.data())) {
      problem = "cannot make a folder in " + base + " (" + std::strerror(errno) + ")";
      continue;
    }
    const int dir = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The checks use the opened descriptor, so they apply to the very folder that later calls work
    // in.
    if (dir < 0 || ::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 0777) != 0700) {
      problem = "the folder made in " + base + " is not this user's own";
      if (dir >= 0) ::close(dir);
      continue;  // never used, never removed: it may not be ours
    }
    path_ = name;
    dir_ = dir;
    return true;
  }
  return false;
}

bool ScratchFolder::write(const std::string& name, std::string_view bytes, std::string& problem) {
  if (dir_ < 0 || name.empty() || name.find('/') != std::string::npos) {
    problem = "no such scratch file";
    return false;
  }
  const int fd =
      ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`. After a failure the
    // partial file stays until remove().
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only at close.
  if (::close(fd) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  return true;
}

void ScratchFolder::remove() {
  if (dir_ < 0) return;
  // The game leaves only plain names here (the table, its lock, a temporary); a folder planted
  // inside is removed only when empty, and no link is followed.
  const int listing = ::dup(dir_);
  // closedir also closes the descriptor it was given, hence the duplicate: dir_ is still needed
  // for unlinkat. Names are gathered first so that nothing is deleted during the listing.
  if (DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(entries);
    for (const std::string& name : names) {
      if (::unlinkat(dir_, name.c_str(), 0) != 0) ::unlinkat(dir_, name.c_str(), AT_REMOVEDIR);
    }
  } else if (listing >= 0) {
    ::close(listing);
  }
  ::close(dir_);
  // Makes a second call, such as the destructor's, do nothing.
  dir_ = -1;
  ::rmdir(path_.c_str());
  path_.clear();
}

}  // namespace q2
