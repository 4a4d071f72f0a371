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

// The headless runner links its own copy; this one stays private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace q2 {

namespace {

bool makeFolders(const std::string& folder) {
  for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
    const std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) return true;
  }
}

void writeToFile(void* context, void* data, int size) {
  std::FILE* file = static_cast<std::FILE*>(context);
  std::fwrite(data, 1, static_cast<size_t>(size), file);
}

}  // namespace

std::string saveScreenshot(const Console& console, const std::string& folder, std::string& error) {
  if (!makeFolders(folder)) {
    error = "cannot create " + folder + " (" + std::strerror(errno) + ")";
    return "";
  }
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  // As in the headless shots, the cursor is drawn: a shot shows where typing goes.
  console.screen().render(pixels, width, height, true);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[3 * i] = static_cast<unsigned char>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(pixels[i]);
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
    const bool ok =
        stbi_write_png_to_func(&writeToFile, file, width, height, 3, rgb.data(), width * 3) != 0;
    const bool written = ok && std::ferror(file) == 0;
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
