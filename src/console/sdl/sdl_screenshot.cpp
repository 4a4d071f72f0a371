#include "console/sdl/sdl_screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/console.h"
#include "console/host_files.h"
#include "console/screen_png.h"

namespace q2 {

std::string saveScreenshot(const Console& console, const std::string& folder, std::string& error) {
  if (!makeFolder(folder)) {
    error = "cannot create " + folder + " (" + std::strerror(errno) + ")";
    return "";
  }
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    std::string path = folder + "/quorv2-" + stamp;
    if (n > 1) path += "-" + std::to_string(n);
    path += ".png";
    // O_EXCL: two shots in one second get two files, never one over the other.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
      error = "cannot write " + path + " (" + std::strerror(errno) + ")";
      if (fd >= 0) ::close(fd);
      return "";
    }
    const bool written = writeScreenPng(console.screen(), file);
    if (std::fclose(file) != 0 || !written) {
      error = "cannot write " + path;
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = "too many shots this second";
  return "";
}

}  // namespace q2
