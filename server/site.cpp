#include "server/site.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace q2::online {

namespace {

// A file below the folder `dir` by a relative path, never out of it: no absolute path, no ".."
// above it, no symbolic link that leads out (an absolute link is refused even when it points
// inside: the path it names may be one the server's user cannot walk).
int openBelow(int dir, const std::string& path, int flags) {
  open_how how{};
  // openat2 takes with O_PATH only the flags that mean something to it.
  if (!(flags & O_PATH)) flags |= O_NOCTTY;
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

}  // namespace

std::string_view contentType(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript";
  if (ext == "wasm") return "application/wasm";
  if (ext == "css") return "text/css";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

Site::~Site() {
  if (dir_ >= 0) ::close(dir_);
}

void Site::open(const std::string& folder) {
  folder_ = folder;
  dir_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) {
    throw std::runtime_error("cannot open the site folder '" + folder +
                             "': " + std::strerror(errno));
  }
  check();
}

void Site::check() const {
  if (dir_ < 0) return;
  // Its own entry, looked up from it: fails as the folder's files would, for want of the right
  // to enter it, or where the kernel cannot look below a folder.
  const int self = openBelow(dir_, ".", O_PATH | O_DIRECTORY);
  if (self < 0) {
    throw std::runtime_error("cannot read the site folder '" + folder_ +
                             "': " + std::strerror(errno));
  }
  ::close(self);
}

int Site::file(std::string_view target, std::string& name) const {
  if (dir_ < 0) return -1;
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/' || target.find("..") != std::string_view::npos ||
      target.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) {
    return -1;
  }
  const auto start = target.find_first_not_of('/');
  name = start == std::string_view::npos ? "" : std::string(target.substr(start));
  if (name.empty() || name.back() == '/') name += "index.html";
  for (bool folder = false;; folder = true) {
    // Looked at before it is opened: a folder may be one the server can enter but not list,
    // and opening a pipe for reading would wait for a writer.
    const int found = openBelow(dir_, name, O_PATH);
    if (found < 0) return -1;
    struct stat st {};
    const bool stated = ::fstat(found, &st) == 0;
    ::close(found);
    if (!stated) return -1;
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISDIR(st.st_mode) || folder) return -1;  // a folder's index.html that is a folder
    name += "/index.html";
  }
  const int fd = openBelow(dir_, name, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace q2::online
