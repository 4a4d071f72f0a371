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
#include "console/sdl/sdl_cursor.h"
#include "console/sdl/sdl_hotkeys.h"
#include "console/sdl/sdl_picture.h"
#include "console/sdl/sdl_quiet.h"
#include "console/sdl/speaker_stream.h"

namespace q2 {

namespace {

constexpr uint32_t kWindowIcon[32 * 32] = {
#include "console/sdl/window_icon.inc"
};

void setWindowIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(kWindowIcon), 32, 32,
                                                         32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

constexpr int kSampleRate = 44100;
constexpr double kAudioIdleSeconds = 2;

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

// Where the window was, unless that place is on no display any more: then centred.
SDL_Point windowPlace(std::optional<int> x, std::optional<int> y, int w, int h) {
  const SDL_Point centred{static_cast<int>(SDL_WINDOWPOS_CENTERED),
                          static_cast<int>(SDL_WINDOWPOS_CENTERED)};
  if (!x || !y) return centred;
  const SDL_Rect want{*x, *y, w, h};
  for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
    SDL_Rect bounds{};
    SDL_Rect overlap{};
    if (SDL_GetDisplayBounds(d, &bounds) == 0 && SDL_IntersectRect(&want, &bounds, &overlap) &&
        overlap.w >= 64 && overlap.h >= 64) {
      return SDL_Point{*x, *y};
    }
  }
  return centred;
}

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

struct SdlFrontend::Impl {
  SDL_Window* window = nullptr;
  std::unique_ptr<SdlPicture> picture;
  std::unique_ptr<SdlCursor> cursor;
  std::unique_ptr<SdlHotkeys> hotkeys;
  bool fullscreen = false;
  WindowState normal;  // the window's size and place out of fullscreen
  uint64_t counterStart = 0;
  double counterFrequency = 1;
  SDL_AudioDeviceID audio = 0;
  SpeakerStream speaker{kSampleRate};
  std::string tracePath;
  std::string trace;         // kept in memory so that writing it costs the run nothing
  std::string noSound;       // why the audio device did not open
  bool soundWanted = false;  // the device works; it is closed while silent, opened by a tone
  double soundUntil = 0;     // when the last tone ends, on the console clock

  // An open device wakes its thread some ninety times a second, also for silence, and keeps the
  // sound card awake; after a while without a tone it is closed, and the next tone opens it.
  void closeWhenSilent(double now) {
    if (!audio || now < soundUntil + kAudioIdleSeconds || !speaker.silent()) return;
    SDL_CloseAudioDevice(audio);
    audio = 0;
  }

  void soundTone(const Tone& tone, double now) {
    if (!audio && soundWanted) {
      openAudio();
      if (!audio) {
        soundWanted = false;
        std::cerr << "quorv2: no sound any more (" << noSound << ")\n";
      }
    }
    if (!audio) return;
    speaker.add(tone, now);
    soundUntil = std::max(soundUntil, tone.start + tone.duration);
  }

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
    hotkeys.reset();
    cursor.reset();
    picture.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  static void audioCallback(void* user, Uint8* stream, int bytes) {
    static_cast<SpeakerStream*>(user)->render(reinterpret_cast<float*>(stream),
                                              bytes / static_cast<int>(sizeof(float)));
  }

  void openAudio() {
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      noSound = SDL_GetError();
      return;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;  // 23 ms: half the wake-ups of 512 samples, a delay the ear forgives
    want.callback = &Impl::audioCallback;
    want.userdata = &speaker;
    SDL_AudioSpec have{};
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio) {
      noSound = SDL_GetError();
      return;
    }
    SDL_PauseAudioDevice(audio, 0);
  }

  void redraw() { picture->redraw(); }

  void rememberNormalGeometry() {
    if (fullscreen) return;
    int x = 0;
    int y = 0;
    SDL_GetWindowSize(window, &normal.width, &normal.height);
    SDL_GetWindowPosition(window, &x, &y);
    normal.x = x;
    normal.y = y;
  }

  void toggleFullscreen() {
    rememberNormalGeometry();
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    cursor->setFullscreen(fullscreen);
    redraw();
  }

  // The window's own timers (the cursor, the title's notice): the next moment one is due.
  double nextDue() const { return std::min(cursor->nextDue(), hotkeys->nextDue()); }
  void tick(double now) {
    cursor->tick(now);
    hotkeys->tick(now);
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
  bool videoUp = false;
  {
    const QuietStderr quiet;  // the Wayland probe complains when there is no Wayland
    videoUp = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!videoUp) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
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
  s.fullscreen = options.fullscreen;
  const int scale = std::max(1, options.scale);
  s.normal.width = options.width > 0 ? options.width : 320 * scale;
  s.normal.height = options.height > 0 ? options.height : 240 * scale;
  const SDL_Point place = windowPlace(options.x, options.y, s.normal.width, s.normal.height);
  s.window = SDL_CreateWindow("Quorv-2", place.x, place.y, s.normal.width, s.normal.height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                  (s.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!s.window) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  s.rememberNormalGeometry();
  setWindowIcon(s.window);
  s.picture = std::make_unique<SdlPicture>(s.window, options.integerScaling);
  s.cursor = std::make_unique<SdlCursor>(s.fullscreen);
  s.hotkeys = std::make_unique<SdlHotkeys>(s.window, s.speaker, options.screenshotFolder,
                                           options.volume, options.startMuted);
  SDL_StopTextInput();
  s.redraw();
  if (!options.mute) {
    s.openAudio();
    s.soundWanted = s.audio != 0;
    if (!s.audio) std::cerr << "quorv2: no sound (" << s.noSound << ")\n";
  }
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
  s.picture->show(frame);
  s.traceFrame(startMs);
}

bool SdlFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  Impl& s = *impl_;
  const size_t before = keys.size();
  for (;;) {
    const double remaining = deadline - now();
    const double untilDue = std::min(remaining, s.nextDue() - now());
    const int ms =
        untilDue <= 0 ? 0 : static_cast<int>(std::min(1000.0, std::ceil(untilDue * 1000)));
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
        case SDL_MOUSEMOTION:
          s.cursor->moved(now());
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
          if (s.hotkeys->handle(k.scancode, ev.key.repeat != 0, console_, now())) break;
          s.traceKey(ev.key);
          if (const auto key = pcKeyFor(k.scancode, k.sym, k.mod)) keys.push_back(*key);
          break;
        }
        default:
          break;
      }
      got = SDL_PollEvent(&ev);
    }
    s.tick(now());
    s.closeWhenSilent(now());
    if (keys.size() > before || now() >= deadline) return true;
  }
}

void SdlFrontend::playTone(const Tone& tone) {
  impl_->soundTone(tone, now());
}

bool SdlFrontend::hasAudio() const {
  return impl_->soundWanted;
}

WindowState SdlFrontend::windowState() const {
  Impl& s = *impl_;
  s.rememberNormalGeometry();
  WindowState state = s.normal;
  state.fullscreen = s.fullscreen;
  state.volume = s.hotkeys->volume();
  state.muted = s.hotkeys->muted();
  return state;
}

}  // namespace q2
