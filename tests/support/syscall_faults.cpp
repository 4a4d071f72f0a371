// Preloaded into the real program (LD_PRELOAD) to see how it treats the disk: every open, flock,
// fsync, fdatasync and rename goes to the log named by Q2_SYSCALL_LOG, one line each with whole
// paths, in order
// ("open PATH", "flock PATH", "fsync PATH", "fsync PATH EIO", "rename FROM TO"). When
// Q2_FAIL_FSYNC is set, a sync of a file whose path holds that text fails with EIO instead, as
// a disk that lost the write would; Q2_FAIL_FLOCK=EIO or ENOLCK makes every exclusive lock fail so
// (ENOLCK: a file system without locks). Q2_PLANT_LINK=TARGET plants a symbolic link to TARGET
// at the name of the first temporary (a name ending in .tmp) just before it is created, as
// another user racing for the name would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Straight to the kernel, so that logging never comes back through the wrappers below.
void logLine(const char* what, const char* a, const char* b, const char* c) {
  const char* log = std::getenv("Q2_SYSCALL_LOG");
  if (!log || !*log) return;
  const int saved = errno;
  const int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd >= 0) {
    char line[3 * 4096 + 64];
    const int n = std::snprintf(line, sizeof line, "%s %s%s%s%s%s\n", what, a, b && *b ? " " : "",
                                b ? b : "", c && *c ? " " : "", c ? c : "");
    if (n > 0) {
      const size_t length =
          static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
      (void)!syscall(SYS_write, fd, line, length);
    }
    syscall(SYS_close, fd);
  }
  errno = saved;
}

void pathOf(int fd, char* out, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  out[n > 0 ? n : 0] = '\0';
}

// Where a name points now that the call has succeeded, so that the log holds whole paths.
void logOpened(int fd) {
  char path[4096];
  pathOf(fd, path, sizeof path);
  logLine("open", path, nullptr, nullptr);
}

void absolute(const char* name, char* out, size_t size) {
  if (name[0] == '/') {
    std::snprintf(out, size, "%s", name);
    return;
  }
  char cwd[2048];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::snprintf(out, size, "%s/%s", cwd, name);
}

void logRename(const char* from, const char* to) {
  char a[4096];
  char b[4096];
  absolute(from, a, sizeof a);
  absolute(to, b, sizeof b);
  logLine("rename", a, b, nullptr);
}

bool failing(const char* path) {
  const char* text = std::getenv("Q2_FAIL_FSYNC");
  return text && *text && std::strstr(path, text);
}

int sync(const char* what, int fd, int (*real)(int)) {
  char path[4096];
  pathOf(fd, path, sizeof path);
  if (failing(path)) {
    logLine(what, path, "EIO", nullptr);
    errno = EIO;
    return -1;
  }
  logLine(what, path, nullptr, nullptr);
  return real(fd);
}

mode_t modeArgument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, int))
             : 0;
}

}  // namespace

namespace {

void plantLink(const char* path, int flags) {
  static bool planted = false;
  const char* target = std::getenv("Q2_PLANT_LINK");
  const size_t n = std::strlen(path);
  if (planted || !target || !*target || !(flags & O_CREAT) || n < 4 ||
      std::strcmp(path + n - 4, ".tmp") != 0) {
    return;
  }
  planted = true;
  const int saved = errno;
  if (symlink(target, path) == 0) logLine("planted", path, nullptr, nullptr);
  errno = saved;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  plantLink(path, flags);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  const int fd = real(path, flags, mode);
  if (fd >= 0) logOpened(fd);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  plantLink(path, flags);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  const int fd = real(path, flags, mode);
  if (fd >= 0) logOpened(fd);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  plantLink(path, flags);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  const int fd = real(dir, path, flags, mode);
  if (fd >= 0) logOpened(fd);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  plantLink(path, flags);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  const int fd = real(dir, path, flags, mode);
  if (fd >= 0) logOpened(fd);
  return fd;
}

int flock(int fd, int operation) {
  static const auto real = next<int (*)(int, int)>("flock");
  if (const char* fail = std::getenv("Q2_FAIL_FLOCK"); fail && *fail && (operation & LOCK_EX)) {
    errno = std::strcmp(fail, "ENOLCK") == 0 ? ENOLCK : EIO;
    return -1;
  }
  const int result = real(fd, operation);
  if (result == 0 && (operation & LOCK_EX)) {
    char path[4096];
    pathOf(fd, path, sizeof path);
    logLine("flock", path, nullptr, nullptr);
  }
  return result;
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  return sync("fsync", fd, real);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  return sync("fsync", fd, real);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  if (result == 0) logRename(from, to);
  return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  const int result = real(fromDir, from, toDir, to);
  if (result == 0 && fromDir == AT_FDCWD && toDir == AT_FDCWD) logRename(from, to);
  return result;
}

}  // extern "C"
