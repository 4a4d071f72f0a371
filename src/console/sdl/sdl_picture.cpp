/*
 * Draws the emulated frame, scaled and centred, into an SDL window in one of three ways, fixed at
 * construction: straight into the window's surface, through a software renderer, or through an
 * accelerated renderer with textures. show() brings a new frame and ends in a draw; redraw()
 * paints the last one again, for instance when the dimming changes. Both take the picture's place
 * from placement(). The scaler, the scaled texture and the remembered sizes carry over between
 * draws, so they are rebuilt only when a size changes.
 */
#include "console/sdl/sdl_picture.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace q2 {

// The largest 4:3 area that fits, centred. Cross-multiplying in 64 bits compares the shapes
// without rounding or overflow: for 1000 x 600, 3000 exceeds 2400, so the height rules and the
// picture is 800 x 600 at x = 100.
Rect pictureRect(int outputWidth, int outputHeight) {
  Rect r;
  if (outputWidth <= 0 || outputHeight <= 0) return r;
  if (static_cast<int64_t>(outputWidth) * 3 <= static_cast<int64_t>(outputHeight) * 4) {
    r.w = outputWidth;
    r.h = outputWidth * 3 / 4;
  } else {
    r.h = outputHeight;
    r.w = outputHeight * 4 / 3;
  }
  r.x = (outputWidth - r.w) / 2;
  r.y = (outputHeight - r.h) / 2;
  return r;
}

// 1000 x 700 gives min(3, 2) = 2, so 640 x 480 at (180, 110). An output smaller than 320 x 240 has
// no whole multiple and gets the plain 4:3 fit instead.
Rect integerPictureRect(int outputWidth, int outputHeight) {
  const int k = std::min(outputWidth / 320, outputHeight / 240);
  if (k < 1) return pictureRect(outputWidth, outputHeight);
  Rect r{0, 0, 320 * k, 240 * k};
  r.x = (outputWidth - r.w) / 2;
  r.y = (outputHeight - r.h) / 2;
  return r;
}

SdlPicture::SdlPicture(SDL_Window* window, bool integerScaling)
    : window_(window), integer_(integerScaling) {
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool software = driver && std::string(driver) == "software";
  if (!software) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  // Returning here leaves the object without a renderer; from then on direct_ must be tested
  // before any renderer call.
  if (!renderer_ && useWindowSurface()) return;
  if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (info.name) rendererName_ = info.name;
  }
}

const char* SdlPicture::drawnBy() const {
  return rendererName_;
}

// Textures go before their renderer, since destroying the renderer frees them too. The window
// surface belongs to SDL and is not released here.
SdlPicture::~SdlPicture() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (frame_) SDL_DestroyTexture(frame_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

bool SdlPicture::useWindowSurface() {
  const SDL_Surface* surface = SDL_GetWindowSurface(window_);
  // The frame's 0xAARRGGBB pixels go in as they are; other layouts take the renderer's way.
  direct_ = surface && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888);
  return direct_;
}

namespace {

// A fingerprint of one row of pixels, to tell the rows that changed without a copy of the frame.
uint64_t rowHash(const uint32_t* row, int width) {
  // Even pixels feed one sum and odd pixels the other; with an odd width the last pixel goes to
  // the first sum. A width of 5 puts pixels 0, 2 and 4 in `a`, 1 and 3 in `b`.
  uint64_t a = 0x9E3779B97F4A7C15u;
  uint64_t b = 0xC2B2AE3D27D4EB4Fu;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    a = (a ^ row[x]) * 0xFF51AFD7ED558CCDu;
    b = (b ^ row[x + 1]) * 0xC4CEB9FE1A85EC53u;
  }
  if (x < width) a = (a ^ row[x]) * 0xFF51AFD7ED558CCDu;
  return (a ^ (a >> 31)) + 3 * (b ^ (b >> 29));
}

}  // namespace

// Only the rows that changed are scaled and sent to the display: a typed character or the
// countdown's digits cost a strip, not the window.
void SdlPicture::redrawDirect(bool full) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface || !shown_.pixels) return;
  const Rect r = placement(surface->w, surface->h);
  // A strip is enough only if the rest of the surface still holds the last picture. Dimming also
  // forces a full pass, because it halves every picture row in place and rows not freshly scaled
  // would darken again.
  full = full || dimmed_ || surface != surface_ || surface->w != surfaceWidth_ ||
         surface->h != surfaceHeight_ || rowHashes_.size() != static_cast<size_t>(shown_.height);
  int srcFirst = shown_.height;
  int srcLast = -1;
  rowHashes_.resize(shown_.height);
  // The hashes are refreshed on full passes too, so the next frame is compared with what is on
  // screen. The span runs from the first to the last changed row: changes in rows 10 and 150
  // redraw everything between.
  for (int y = 0; y < shown_.height; ++y) {
    const uint64_t h = rowHash(shown_.pixels + static_cast<size_t>(y) * shown_.width, shown_.width);
    if (h != rowHashes_[y]) {
      rowHashes_[y] = h;
      srcFirst = std::min(srcFirst, y);
      srcLast = y;
    }
  }
  scaler_.resize(shown_.width, shown_.height, r.w, r.h);
  int first = 0;
  int end = r.h;
  if (!full) {
    if (srcLast < 0) return;
    scaler_.rowsReading(srcFirst, srcLast, first, end);
  }
  if (full) SDL_FillRect(surface, nullptr, 0);
  if (r.w > 0 && r.h > 0 && SDL_LockSurface(surface) == 0) {
    const int pitch = surface->pitch / 4;
    uint32_t* out =
        static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(r.y) * pitch + r.x;
    scaler_.scale(shown_.pixels, out, pitch, first, end);
    if (dimmed_) {
      for (int y = 0; y < r.h; ++y) {
        uint32_t* row = out + static_cast<size_t>(y) * pitch;
        // Halves each channel at once; the mask drops the bit that slides into the channel below.
        // 0xFF8040 becomes 0x7F4020.
        for (int x = 0; x < r.w; ++x) row[x] = (row[x] >> 1) & 0x7F7F7Fu;
      }
    }
    SDL_UnlockSurface(surface);
  }
  surface_ = surface;
  surfaceWidth_ = surface->w;
  surfaceHeight_ = surface->h;
  if (full) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect strip{r.x, r.y + first, r.w, end - first};
    SDL_UpdateWindowSurfaceRects(window_, &strip, 1);
  }
}

Rect SdlPicture::placement(int outW, int outH) const {
  return integer_ ? integerPictureRect(outW, outH) : pictureRect(outW, outH);
}

void SdlPicture::show(const Frame& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  if (direct_) {
    // Copies the Frame but not the pixels it points to, so they must stay readable for later calls
    // to redraw().
    shown_ = frame;
    redrawDirect(false);
    return;
  }
  if (software_) {
    // Kept as a copy because redrawSoftware() scales from it again at every repaint.
    last_.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height);
    lastWidth_ = frame.width;
    lastHeight_ = frame.height;
    redraw();
    return;
  }
  if (!frame_ || frameWidth_ != frame.width || frameHeight_ != frame.height) {
    if (frame_) SDL_DestroyTexture(frame_);
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               frame.width, frame.height);
    // With frame_ now null, the next show() tries again.
    if (!frame_) return;
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
  }
  SDL_UpdateTexture(frame_, nullptr, frame.pixels, frame.width * 4);
  redraw();
}

// The sizes are recorded only after success, and a failure leaves scaled_ null, so the next call
// starts afresh.
bool SdlPicture::ensureScaled(int w, int h) {
  if (scaled_ && scaledWidth_ == w && scaledHeight_ == h) return true;
  if (scaled_) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!scaled_) return false;
  SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  scaledWidth_ = w;
  scaledHeight_ = h;
  return true;
}

// Sharp bilinear: nearest-neighbour up to the next whole multiple of the picture, then a smooth
// step down to the 4:3 area, so the pixels stay crisp and even at any window size. The output
// size is the drawable's, in real pixels.
void SdlPicture::redraw() {
  if (direct_) {
    // A full pass is needed: the frame is usually unchanged here, and a partial one would find no
    // differing row and draw nothing.
    redrawDirect(true);
    return;
  }
  int outW = 0;
  int outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const Rect r = placement(outW, outH);
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  if (software_) {
    redrawSoftware(r, dst);
    return;
  }
  SDL_Texture* source = frame_;
  if (frame_ && targets_) {
    // Rounds up to the next whole multiple, at most 8. A 320 x 200 frame in a 1000 x 750 area gets
    // 4 and 4: enlarged to 1280 x 800, then shrunk smoothly.
    const int kx = std::clamp((r.w + frameWidth_ - 1) / std::max(1, frameWidth_), 1, 8);
    const int ky = std::clamp((r.h + frameHeight_ - 1) / std::max(1, frameHeight_), 1, 8);
    if ((kx > 1 || ky > 1) && ensureScaled(frameWidth_ * kx, frameHeight_ * ky) &&
        SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      // Back to the window, or the clear and copy below would land in the texture.
      SDL_SetRenderTarget(renderer_, nullptr);
      source = scaled_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (source) SDL_RenderCopy(renderer_, source, nullptr, &dst);
  dimIfPaused(dst);
  SDL_RenderPresent(renderer_);
}

// The scaler fills a texture of exactly the picture's size, so the renderer only copies it one to
// one.
void SdlPicture::redrawSoftware(const Rect& r, const SDL_Rect& dst) {
  bool drawn = false;
  if (!last_.empty() && r.w > 0 && r.h > 0) {
    if (!scaled_ || scaledWidth_ != r.w || scaledHeight_ != r.h) {
      if (scaled_) SDL_DestroyTexture(scaled_);
      scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  r.w, r.h);
      scaledWidth_ = scaled_ ? r.w : 0;
      scaledHeight_ = scaled_ ? r.h : 0;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (scaled_ && SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) == 0) {
      scaler_.resize(lastWidth_, lastHeight_, r.w, r.h);
      scaler_.scale(last_.data(), static_cast<uint32_t*>(pixels), pitch / 4);
      SDL_UnlockTexture(scaled_);
      drawn = true;
    }
  }
  int outW = 0;
  int outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  // Clearing is skipped when the picture covers the whole output, as every pixel is overwritten
  // anyway.
  if (!drawn || r.w != outW || r.h != outH) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (drawn) SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
  dimIfPaused(dst);
  SDL_RenderPresent(renderer_);
}

void SdlPicture::setDimmed(bool dimmed) {
  if (dimmed == dimmed_) return;
  dimmed_ = dimmed;
  redraw();
}

void SdlPicture::dimIfPaused(const SDL_Rect& area) {
  if (!dimmed_) return;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Black at alpha 144 leaves about 44% of the brightness: 255 becomes 111.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 144);
  SDL_RenderFillRect(renderer_, &area);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

}  // namespace q2
