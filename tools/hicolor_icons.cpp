// Makes the desktop icon at each hicolor size from the one source picture:
//   hicolor_icons SOURCE.png OUTDIR SIZE...  writes OUTDIR/SIZE.png for each SIZE.
// Whole multiples of the source are scaled up pixel for pixel, so the picture stays sharp; smaller
// sizes average the pixels each one covers (a box filter), which keeps the thin maze walls that
// dropping pixels would lose.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kChannels = 4;

std::vector<unsigned char> scaled(const unsigned char* source, int width, int height, int size) {
  std::vector<unsigned char> out(static_cast<size_t>(size) * size * kChannels);
  if (size >= width && size % width == 0) {
    const int factor = size / width;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const unsigned char* from =
            source + (static_cast<size_t>(y / factor) * width + x / factor) * kChannels;
        unsigned char* to = out.data() + (static_cast<size_t>(y) * size + x) * kChannels;
        for (int c = 0; c < kChannels; ++c) to[c] = from[c];
      }
    }
    return out;
  }
  if (!stbir_resize_uint8_generic(source, width, height, 0, out.data(), size, size, 0, kChannels, 3,
                                  0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_SRGB,
                                  nullptr)) {
    out.clear();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hicolor_icons SOURCE.png OUTDIR SIZE...\n");
    return 2;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* source = stbi_load(argv[1], &width, &height, &channels, kChannels);
  if (!source || width != height) {
    std::fprintf(stderr, "hicolor_icons: %s is not a square picture\n", argv[1]);
    return 1;
  }
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const std::string path = std::string(argv[2]) + "/" + std::to_string(size) + ".png";
    const std::vector<unsigned char> pixels =
        size > 0 ? scaled(source, width, height, size) : std::vector<unsigned char>();
    if (pixels.empty() ||
        !stbi_write_png(path.c_str(), size, size, kChannels, pixels.data(), size * kChannels)) {
      std::fprintf(stderr, "hicolor_icons: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  stbi_image_free(source);
  return status;
}
