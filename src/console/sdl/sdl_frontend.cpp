#include "console/sdl/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "console/keys.h"
#include "console/sdl/sharp_scale.h"
#include "console/speaker_stream.h"

namespace q2 {

namespace {

constexpr uint32_t kWindowIcon[32 * 32] = {
#include "console/sdl/window_icon.inc"
};

void setWindowIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(kWindowIcon), 32, 32, 32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

constexpr int kSampleRate = 44100;

struct PcKey {
  uint8_t scan = 0;
  bool extended = false;
};

PcKey positionKey(int sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE:
      return {scan::kEscape};
    case SDL_SCANCODE_1:
    case SDL_SCANCODE_2:
    case SDL_SCANCODE_3:
    case SDL_SCANCODE_4:
    case SDL_SCANCODE_5:
    case SDL_SCANCODE_6:
    case SDL_SCANCODE_7:
    case SDL_SCANCODE_8:
    case SDL_SCANCODE_9:
      return {static_cast<uint8_t>(scan::k1 + (sc - SDL_SCANCODE_1))};
    case SDL_SCANCODE_0:
      return {scan::k0};
    case SDL_SCANCODE_MINUS:
      return {scan::kMinus};
    case SDL_SCANCODE_EQUALS:
      return {scan::kEquals};
    case SDL_SCANCODE_BACKSPACE:
      return {scan::kBackspace};
    case SDL_SCANCODE_TAB:
      return {scan::kTab};
    case SDL_SCANCODE_Q:
      return {scan::kQ};
    case SDL_SCANCODE_W:
      return {scan::kW};
    case SDL_SCANCODE_E:
      return {scan::kE};
    case SDL_SCANCODE_R:
      return {scan::kR};
    case SDL_SCANCODE_T:
      return {scan::kT};
    case SDL_SCANCODE_Y:
      return {scan::kY};
    case SDL_SCANCODE_U:
      return {scan::kU};
    case SDL_SCANCODE_I:
      return {scan::kI};
    case SDL_SCANCODE_O:
      return {scan::kO};
    case SDL_SCANCODE_P:
      return {scan::kP};
    case SDL_SCANCODE_LEFTBRACKET:
      return {scan::kLeftBracket};
    case SDL_SCANCODE_RIGHTBRACKET:
      return {scan::kRightBracket};
    case SDL_SCANCODE_RETURN:
      return {scan::kEnter};
    case SDL_SCANCODE_A:
      return {scan::kA};
    case SDL_SCANCODE_S:
      return {scan::kS};
    case SDL_SCANCODE_D:
      return {scan::kD};
    case SDL_SCANCODE_F:
      return {scan::kF};
    case SDL_SCANCODE_G:
      return {scan::kG};
    case SDL_SCANCODE_H:
      return {scan::kH};
    case SDL_SCANCODE_J:
      return {scan::kJ};
    case SDL_SCANCODE_K:
      return {scan::kK};
    case SDL_SCANCODE_L:
      return {scan::kL};
    case SDL_SCANCODE_SEMICOLON:
      return {scan::kSemicolon};
    case SDL_SCANCODE_APOSTROPHE:
      return {scan::kApostrophe};
    case SDL_SCANCODE_GRAVE:
      return {scan::kGrave};
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return {scan::kBackslash};
    case SDL_SCANCODE_Z:
      return {scan::kZ};
    case SDL_SCANCODE_X:
      return {scan::kX};
    case SDL_SCANCODE_C:
      return {scan::kC};
    case SDL_SCANCODE_V:
      return {scan::kV};
    case SDL_SCANCODE_B:
      return {scan::kB};
    case SDL_SCANCODE_N:
      return {scan::kN};
    case SDL_SCANCODE_M:
      return {scan::kM};
    case SDL_SCANCODE_COMMA:
      return {scan::kComma};
    case SDL_SCANCODE_PERIOD:
      return {scan::kPeriod};
    case SDL_SCANCODE_SLASH:
      return {scan::kSlash};
    case SDL_SCANCODE_KP_MULTIPLY:
      return {scan::kKeypadStar};
    case SDL_SCANCODE_SPACE:
      return {scan::kSpace};
    case SDL_SCANCODE_CAPSLOCK:
      return {scan::kCapsLock};
    case SDL_SCANCODE_F1:
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
    case SDL_SCANCODE_F4:
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F6:
    case SDL_SCANCODE_F7:
    case SDL_SCANCODE_F8:
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_F10:
      return {static_cast<uint8_t>(scan::kF1 + (sc - SDL_SCANCODE_F1))};
    case SDL_SCANCODE_F11:
      return {scan::kF11};
    case SDL_SCANCODE_F12:
      return {scan::kF12};
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return {scan::kNumLock};
    case SDL_SCANCODE_SCROLLLOCK:
      return {scan::kScrollLock};
    case SDL_SCANCODE_KP_7:
      return {scan::kHome};
    case SDL_SCANCODE_KP_8:
      return {scan::kUp};
    case SDL_SCANCODE_KP_9:
      return {scan::kPageUp};
    case SDL_SCANCODE_KP_MINUS:
      return {scan::kKeypadMinus};
    case SDL_SCANCODE_KP_4:
      return {scan::kLeft};
    case SDL_SCANCODE_KP_5:
      return {scan::kKeypad5};
    case SDL_SCANCODE_KP_6:
      return {scan::kRight};
    case SDL_SCANCODE_KP_PLUS:
      return {scan::kKeypadPlus};
    case SDL_SCANCODE_KP_1:
      return {scan::kEnd};
    case SDL_SCANCODE_KP_2:
      return {scan::kDown};
    case SDL_SCANCODE_KP_3:
      return {scan::kPageDown};
    case SDL_SCANCODE_KP_0:
      return {scan::kInsert};
    case SDL_SCANCODE_KP_PERIOD:
      return {scan::kDelete};
    case SDL_SCANCODE_NONUSBACKSLASH:
      return {86};
    case SDL_SCANCODE_KP_ENTER:
      return {scan::kEnter, true};
    case SDL_SCANCODE_KP_DIVIDE:
      return {scan::kSlash, true};
    case SDL_SCANCODE_HOME:
      return {scan::kHome, true};
    case SDL_SCANCODE_UP:
      return {scan::kUp, true};
    case SDL_SCANCODE_PAGEUP:
      return {scan::kPageUp, true};
    case SDL_SCANCODE_LEFT:
      return {scan::kLeft, true};
    case SDL_SCANCODE_RIGHT:
      return {scan::kRight, true};
    case SDL_SCANCODE_END:
      return {scan::kEnd, true};
    case SDL_SCANCODE_DOWN:
      return {scan::kDown, true};
    case SDL_SCANCODE_PAGEDOWN:
      return {scan::kPageDown, true};
    case SDL_SCANCODE_INSERT:
      return {scan::kInsert, true};
    case SDL_SCANCODE_DELETE:
      return {scan::kDelete, true};
    default:
      return {};
  }
}

constexpr uint8_t kLetterScan[26] = {
    scan::kA, scan::kB, scan::kC, scan::kD, scan::kE, scan::kF, scan::kG, scan::kH, scan::kI,
    scan::kJ, scan::kK, scan::kL, scan::kM, scan::kN, scan::kO, scan::kP, scan::kQ, scan::kR,
    scan::kS, scan::kT, scan::kU, scan::kV, scan::kW, scan::kX, scan::kY, scan::kZ};

double secondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(t)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

}  // namespace

std::optional<RawKey> pcKeyFor(int sdlScancode, int sdlKeycode, uint16_t sdlMod) {
  PcKey pc;
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) {
    pc.scan = kLetterScan[sdlKeycode - SDLK_a];  // the letter printed on the key
  } else {
    pc = positionKey(sdlScancode);
  }
  if (pc.scan == 0) return std::nullopt;
  RawKey key;
  key.scanCode = pc.scan;
  key.extended = pc.extended;
  key.shift = (sdlMod & KMOD_SHIFT) != 0;
  key.ctrl = (sdlMod & KMOD_CTRL) != 0;
  key.alt = (sdlMod & KMOD_ALT) != 0;
  return key;
}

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

struct SdlFrontend::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;   // the console's picture, pixel for pixel
  SDL_Texture* scaled = nullptr;  // the picture at a whole multiple, drawn nearest-neighbour
  int frameWidth = 0;
  int frameHeight = 0;
  int scaledWidth = 0;
  int scaledHeight = 0;
  bool targets = false;
  bool software = false;  // scale on the CPU in one pass into `scaled`, no `frame` texture
  SharpScaler scaler;
  std::vector<uint32_t> last;  // software: the latest frame, to scale again after a resize
  int lastWidth = 0;
  int lastHeight = 0;
  bool fullscreen = false;
  uint64_t counterStart = 0;
  double counterFrequency = 1;
  SDL_AudioDeviceID audio = 0;
  SpeakerStream speaker{kSampleRate};
  std::string tracePath;
  std::string trace;  // kept in memory so that writing it costs the run nothing

  double nowMs() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - counterStart) * 1000 /
           counterFrequency;
  }

  void traceKey(const SDL_KeyboardEvent& key) {
    if (tracePath.empty()) return;
    char line[96];
    std::snprintf(line, sizeof line, "key %d %u %.3f\n", static_cast<int>(key.keysym.scancode),
                  static_cast<unsigned>(SDL_GetTicks() - key.timestamp), nowMs());
    trace += line;
  }

  void traceFrame(double startMs) {
    if (tracePath.empty()) return;
    char line[64];
    std::snprintf(line, sizeof line, "frame %.3f %.3f\n", startMs, nowMs());
    trace += line;
  }

  void writeTrace() {
    if (tracePath.empty()) return;
    std::ofstream out(tracePath, std::ios::binary);
    out << "# key SCANCODE QUEUED_MS SEEN_MS | frame START_MS PRESENTED_MS"
           " (ms since start; QUEUED_MS: the event's age when the game took it)\n"
        << trace;
    if (!out) std::cerr << "quorv2: cannot write '" << tracePath << "'\n";
  }

  ~Impl() {
    writeTrace();
    if (audio) SDL_CloseAudioDevice(audio);
    if (scaled) SDL_DestroyTexture(scaled);
    if (frame) SDL_DestroyTexture(frame);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  static void audioCallback(void* user, Uint8* stream, int bytes) {
    static_cast<SpeakerStream*>(user)->render(reinterpret_cast<float*>(stream),
                                              bytes / static_cast<int>(sizeof(float)));
  }

  void openAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::cerr << "quorv2: no sound (" << SDL_GetError() << ")\n";
      return;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Impl::audioCallback;
    want.userdata = &speaker;
    SDL_AudioSpec have{};
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio) {
      std::cerr << "quorv2: no sound (" << SDL_GetError() << ")\n";
      return;
    }
    SDL_PauseAudioDevice(audio, 0);
  }

  bool ensureScaled(int w, int h) {
    if (scaled && scaledWidth == w && scaledHeight == h) return true;
    if (scaled) SDL_DestroyTexture(scaled);
    scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!scaled) return false;
    SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
    scaledWidth = w;
    scaledHeight = h;
    return true;
  }

  // Sharp bilinear: nearest-neighbour up to the next whole multiple of the picture, then a
  // smooth step down to the 4:3 area, so the pixels stay crisp and even at any window size.
  void redraw() {
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    const Rect r = pictureRect(outW, outH);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    if (software) {
      redrawSoftware(r, dst);
      return;
    }
    SDL_Texture* source = frame;
    if (frame && targets) {
      const int kx = std::clamp((r.w + frameWidth - 1) / std::max(1, frameWidth), 1, 8);
      const int ky = std::clamp((r.h + frameHeight - 1) / std::max(1, frameHeight), 1, 8);
      if ((kx > 1 || ky > 1) && ensureScaled(frameWidth * kx, frameHeight * ky) &&
          SDL_SetRenderTarget(renderer, scaled) == 0) {
        SDL_RenderCopy(renderer, frame, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        source = scaled;
      }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (source) SDL_RenderCopy(renderer, source, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }

  void redrawSoftware(const Rect& r, const SDL_Rect& dst) {
    bool drawn = false;
    if (!last.empty() && r.w > 0 && r.h > 0) {
      if (!scaled || scaledWidth != r.w || scaledHeight != r.h) {
        if (scaled) SDL_DestroyTexture(scaled);
        scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   r.w, r.h);
        scaledWidth = scaled ? r.w : 0;
        scaledHeight = scaled ? r.h : 0;
      }
      void* pixels = nullptr;
      int pitch = 0;
      if (scaled && SDL_LockTexture(scaled, nullptr, &pixels, &pitch) == 0) {
        scaler.resize(lastWidth, lastHeight, r.w, r.h);
        scaler.scale(last.data(), static_cast<uint32_t*>(pixels), pitch / 4);
        SDL_UnlockTexture(scaled);
        drawn = true;
      }
    }
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    if (!drawn || r.w != outW || r.h != outH) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
    }
    if (drawn) SDL_RenderCopy(renderer, scaled, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }

  void toggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    redraw();
  }
};

SdlFrontend::SdlFrontend(SdlOptions options) : impl_(std::make_unique<Impl>()) {
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Asked for the software renderer, SDL would still back the window with an OpenGL texture
  // (under a software GL that is some 90 MiB and a thread per core); draw straight to X instead.
  if (const char* render = std::getenv("SDL_RENDER_DRIVER");
      render && std::string(render) == "software") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  }
  // SDL falls back to an invisible window when there is no display; only take one on request.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
    throw std::runtime_error(
        "cannot open a window: no display (run with --headless to play "
        "without one)");
  }
  Impl& s = *impl_;
  s.counterFrequency = static_cast<double>(SDL_GetPerformanceFrequency());
  s.counterStart = SDL_GetPerformanceCounter();
  clockAtStart_ = secondsSinceMidnight();

  s.tracePath = options.tracePath;
  if (!s.tracePath.empty()) s.trace.reserve(1 << 20);
  const int scale = std::max(1, options.scale);
  s.fullscreen = options.fullscreen;
  s.window = SDL_CreateWindow(
      "Quorv-2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
      SDL_WINDOW_RESIZABLE | (s.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!s.window) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  setWindowIcon(s.window);
  s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
  if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (!s.renderer) {
    throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(s.renderer, &info) == 0) {
    s.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    s.software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  }
  SDL_StopTextInput();
  s.redraw();
  if (!options.mute) s.openAudio();
}

SdlFrontend::~SdlFrontend() = default;

double SdlFrontend::now() {
  return static_cast<double>(SDL_GetPerformanceCounter() - impl_->counterStart) /
         impl_->counterFrequency;
}

uint8_t SdlFrontend::initialLockFlags() {
  SDL_PumpEvents();
  const SDL_Keymod mod = SDL_GetModState();
  uint8_t flags = 0;
  if (mod & KMOD_CAPS) flags |= kbflag::kCapsLock;
  if (mod & KMOD_NUM) flags |= kbflag::kNumLock;
#if SDL_VERSION_ATLEAST(2, 0, 18)
  if (mod & KMOD_SCROLL) flags |= kbflag::kScrollLock;
#endif
  return flags;
}

void SdlFrontend::present(const Frame& frame) {
  Impl& s = *impl_;
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  const double startMs = s.tracePath.empty() ? 0 : s.nowMs();
  if (s.software) {
    s.last.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height);
    s.lastWidth = frame.width;
    s.lastHeight = frame.height;
    s.redraw();
    s.traceFrame(startMs);
    return;
  }
  if (!s.frame || s.frameWidth != frame.width || s.frameHeight != frame.height) {
    if (s.frame) SDL_DestroyTexture(s.frame);
    s.frame = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                frame.width, frame.height);
    if (!s.frame) return;
    SDL_SetTextureScaleMode(s.frame, SDL_ScaleModeNearest);
    s.frameWidth = frame.width;
    s.frameHeight = frame.height;
  }
  SDL_UpdateTexture(s.frame, nullptr, frame.pixels, frame.width * 4);
  s.redraw();
  s.traceFrame(startMs);
}

bool SdlFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  Impl& s = *impl_;
  const size_t before = keys.size();
  for (;;) {
    const double remaining = deadline - now();
    const int ms =
        remaining <= 0 ? 0 : static_cast<int>(std::min(1000.0, std::ceil(remaining * 1000)));
    SDL_Event ev;
    int got = ms > 0 ? SDL_WaitEventTimeout(&ev, ms) : SDL_PollEvent(&ev);
    while (got) {
      switch (ev.type) {
        case SDL_QUIT:
          return false;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
              ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              ev.window.event == SDL_WINDOWEVENT_RESTORED) {
            s.redraw();
          }
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          s.redraw();
          break;
        case SDL_KEYDOWN: {
          const SDL_Keysym& k = ev.key.keysym;
          if ((k.mod & KMOD_ALT) &&
              (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER)) {
            if (!ev.key.repeat) s.toggleFullscreen();
            break;
          }
          s.traceKey(ev.key);
          if (const auto key = pcKeyFor(k.scancode, k.sym, k.mod)) keys.push_back(*key);
          break;
        }
        default:
          break;
      }
      got = SDL_PollEvent(&ev);
    }
    if (keys.size() > before || now() >= deadline) return true;
  }
}

void SdlFrontend::playTone(const Tone& tone) {
  if (impl_->audio) impl_->speaker.add(tone, now());
}

bool SdlFrontend::hasAudio() const {
  return impl_->audio != 0;
}

}  // namespace q2
