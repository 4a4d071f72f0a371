#include "console/sdl/sdl_picture.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace q2 {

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

Rect integerPictureRect(int outputWidth, int outputHeight) {
  const int k = std::min(outputWidth / 320, outputHeight / 240);
  if (k < 1) return pictureRect(outputWidth, outputHeight);
  Rect r{0, 0, 320 * k, 240 * k};
  r.x = (outputWidth - r.w) / 2;
  r.y = (outputHeight - r.h) / 2;
  return r;
}

SdlPicture::SdlPicture(SDL_Window* window, bool integerScaling) : integer_(integerScaling) {
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  }
}

SdlPicture::~SdlPicture() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (frame_) SDL_DestroyTexture(frame_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

Rect SdlPicture::placement(int outW, int outH) const {
  return integer_ ? integerPictureRect(outW, outH) : pictureRect(outW, outH);
}

void SdlPicture::show(const Frame& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  if (software_) {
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
    if (!frame_) return;
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
  }
  SDL_UpdateTexture(frame_, nullptr, frame.pixels, frame.width * 4);
  redraw();
}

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
    const int kx = std::clamp((r.w + frameWidth_ - 1) / std::max(1, frameWidth_), 1, 8);
    const int ky = std::clamp((r.h + frameHeight_ - 1) / std::max(1, frameHeight_), 1, 8);
    if ((kx > 1 || ky > 1) && ensureScaled(frameWidth_ * kx, frameHeight_ * ky) &&
        SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = scaled_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (source) SDL_RenderCopy(renderer_, source, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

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
  if (!drawn || r.w != outW || r.h != outH) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (drawn) SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

}  // namespace q2
