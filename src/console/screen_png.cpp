/*
 * Renders the screen to 32-bit pixels, repacks them as 24-bit RGB and streams the encoded PNG into
 * the caller's file, which is left open.
 */
#include "console/screen_png.h"

#include <cstdint>
#include <vector>

#include "console/screen.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace q2 {

namespace {

void writeToFile(void* context, void* data, int size) {
  std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(context));
}

}  // namespace

bool writeScreenPng(const Screen& screen, std::FILE* file) {
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  screen.render(pixels, width, height, true);
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) {
    return false;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // The shifts pick red, green and blue and drop the alpha: 0xFF0000AA becomes the bytes 00, 00,
    // AA.
    rgb[3 * i] = static_cast<unsigned char>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(pixels[i]);
  }
  // The write callback returns nothing, so the encoder cannot notice a short write; the stream's
  // error flag tells, and one already set before the call gives false too.
  return stbi_write_png_to_func(&writeToFile, file, width, height, 3, rgb.data(), width * 3) != 0 &&
         std::ferror(file) == 0;
}

}  // namespace q2
