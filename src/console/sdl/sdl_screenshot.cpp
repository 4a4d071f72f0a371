/*
 * Saves the console's current screen as a PNG under a name made from the local time. It makes the
 * folder, claims an unused file name, writes and closes the file, and removes it again if writing
 * or closing fails.
 */
#include "console/sdl/sdl_screenshot.h"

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
  std::string problem;
  if (!makeFolder(folder, problem)) {
    error = "cannot create " + folder + " (" + problem + ")";
    return "";
  }
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  // Tries the plain name, then -2 up to -99. Only a taken name moves on to the next; any other
  // failure ends the search.
  for (int n = 1; n < 100; ++n) {
    std::string path = folder + "/quorv2-" + stamp;
    if (n > 1) path += "-" + std::to_string(n);
    path += ".png";
    // A new name only: two shots in one second get two files, never one over the other, and
    // nothing planted under the name is written through.
    bool taken = false;
    const int fd = createNewFile(path, taken, problem);
    if (taken) continue;
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
      error = "cannot write " + path + " (" + (fd >= 0 ? std::strerror(errno) : problem) + ")";
      // Once fdopen succeeds, fclose also closes the descriptor; when it fails, the descriptor is
      // still ours to close.
      if (fd >= 0) ::close(fd);
      return "";
    }
    errno = 0;
    // Flushing here brings out errors in buffered data while errno can still be tied to the write.
    const bool written = writeScreenPng(console.screen(), file) && std::fflush(file) == 0;
    // Saved before fclose, which may change errno.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      const int why = !written && writeErrno != 0 ? writeErrno : errno;
      error = "cannot write " + path + " (" + std::strerror(why != 0 ? why : EIO) + ")";
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = "too many shots this second";
  return "";
}

}  // namespace q2
