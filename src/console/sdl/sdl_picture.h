// The window's picture: the console's frame shown at 4:3 in the drawable's real pixels (so sharp
// on high-DPI screens too), letterboxed, scaled sharp or by whole multiples only.
#pragma once

#include <cstdint>
#include <vector>

#include "console/frontend.h"
#include "console/sdl/sharp_scale.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

namespace q2 {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Where a picture of 4:3 shape goes in an output of the given size: the largest 4:3 rectangle,
// centred, with black bars on the other sides.
Rect pictureRect(int outputWidth, int outputHeight);

// The same with whole multiples of 320 x 240 only (the plain 4:3 rectangle when even one does
// not fit).
Rect integerPictureRect(int outputWidth, int outputHeight);

// Draws with the GPU renderer; asked for software drawing (SDL_RENDER_DRIVER=software), or
// without a GPU renderer, it scales straight into the window's own framebuffer (an X shared
// memory image), which costs no texture, no copy and the least time from key to screen.
class SdlPicture {
 public:
  // Throws std::runtime_error when nothing can draw in the window.
  SdlPicture(SDL_Window* window, bool integerScaling);
  ~SdlPicture();
  SdlPicture(const SdlPicture&) = delete;
  SdlPicture& operator=(const SdlPicture&) = delete;

  // A new frame from the console.
  void show(const Frame& frame);
  // The last frame again: after the window was exposed, resized or its renderer reset.
  void redraw();
  // A darkened picture is the sign that the game is paused.
  void setDimmed(bool dimmed);
  // What draws: SDL's name of the renderer, or "window" for the window's own framebuffer.
  const char* drawnBy() const;

 private:
  Rect placement(int outW, int outH) const;
  bool ensureScaled(int w, int h);
  void redrawSoftware(const Rect& r, const SDL_Rect& dst);
  bool useWindowSurface();
  void redrawDirect(bool full);
  void dimIfPaused(const SDL_Rect& area);

  SDL_Window* window_ = nullptr;
  bool direct_ = false;  // drawing into the window's framebuffer
  // Direct: the frame last shown. The console keeps its pixels unchanged until it presents
  // again, so a resize can scale them anew without a copy.
  Frame shown_;
  SDL_Surface* surface_ = nullptr;  // what the last full drawing went to
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  std::vector<uint64_t> rowHashes_;  // of the frame on screen, to scale and send changed rows only

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;   // the console's picture, pixel for pixel
  SDL_Texture* scaled_ = nullptr;  // the picture at a whole multiple, drawn nearest-neighbour
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  int scaledWidth_ = 0;
  int scaledHeight_ = 0;
  bool targets_ = false;
  bool software_ = false;  // scale on the CPU in one pass into `scaled_`, no `frame_` texture
  bool integer_ = false;
  bool dimmed_ = false;
  const char* rendererName_ = "window";
  SharpScaler scaler_;
  std::vector<uint32_t> last_;  // software: the latest frame, to scale again after a resize
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};

}  // namespace q2
