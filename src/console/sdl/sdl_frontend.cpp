#include "console/sdl/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/clock.h"
#include "console/keys.h"
#include "console/sdl/sdl_activity.h"
#include "console/sdl/sdl_cursor.h"
#include "console/sdl/sdl_gamepad.h"
#include "console/sdl/sdl_hotkeys.h"
#include "console/sdl/sdl_picture.h"
#include "console/sdl/sdl_quiet.h"
#include "console/sdl/sdl_text_input.h"
#include "console/speaker_stream.h"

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

}  // namespace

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
  std::string titleStatus;
  std::string trace;         // kept in memory so that writing it costs the run nothing
  std::string noSound;       // why the audio device did not open
  bool soundWanted = false;  // the device works; it is closed while silent, opened by a tone
  double soundUntil = 0;     // when the last tone ends, on the console clock
  WindowActivity activity;
  bool muteWhenInactive = true;
  std::atomic<bool> silent{false};  // the speaker's timeline runs on, unheard
  TextInput keyboard;
  std::optional<Gamepads> gamepads;

  double rawNow() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - counterStart) / counterFrequency;
  }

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
    gamepads.reset();
    if (audio) SDL_CloseAudioDevice(audio);
    hotkeys.reset();
    cursor.reset();
    picture.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  static void audioCallback(void* user, Uint8* stream, int bytes) {
    Impl& s = *static_cast<Impl*>(user);
    s.speaker.render(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
    if (s.silent) std::memset(stream, 0, static_cast<size_t>(bytes));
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
    want.userdata = this;
    SDL_AudioSpec have{};
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio) {
      noSound = SDL_GetError();
      return;
    }
    SDL_PauseAudioDevice(audio, activity.paused() ? 1 : 0);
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

  // Gamepads are an extra: without the subsystem the game simply has none.
  void openGamepads(const std::vector<std::string>& mappings) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    for (const std::string& mapping : mappings) {
      if (SDL_GameControllerAddMapping(mapping.c_str()) < 0) {
        std::cerr << "quorv2: gamepad mapping ignored (" << SDL_GetError() << ")\n";
      }
    }
    gamepads.emplace();
  }

  // Paused, the emulated PC stands still: no sound, a dimmed picture, and the title says so.
  void activityChanged() {
    const bool paused = activity.paused();
    std::string title = paused ? "paused" : "";
    if (!titleStatus.empty()) title += (title.empty() ? "" : ", ") + titleStatus;
    SDL_SetWindowTitle(window, title.empty() ? "Quorv-2" : ("Quorv-2 (" + title + ")").c_str());
    if (audio) SDL_PauseAudioDevice(audio, paused ? 1 : 0);
    silent = !activity.active() && muteWhenInactive;
    if (gamepads) gamepads->setActive(activity.active());
    if (activity.active()) keyboard.ignoreHeldKeys();
    picture->setDimmed(paused);
  }

  // SDL looks for joystick events every millisecond while one is connected; paused, the game
  // looks 50 times a second instead.
  bool waitWhilePaused(SDL_Event& ev) {
    if (SDL_NumJoysticks() == 0) return SDL_WaitEvent(&ev) != 0;
    while (!SDL_PollEvent(&ev)) SDL_Delay(20);
    return true;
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
  // Whether gamepad presses count is the window's activity's to say (see WindowActivity).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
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
  clockAtStart_ = localSecondsSinceMidnight();

  s.activity = WindowActivity(options.pauseWhenInactive);
  s.muteWhenInactive = options.muteWhenInactive;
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
  SDL_StartTextInput();
  s.redraw();
  s.openGamepads(options.gamepadMappings);
  if (!options.mute) {
    s.openAudio();
    s.soundWanted = s.audio != 0;
    if (!s.audio) std::cerr << "quorv2: no sound (" << s.noSound << ")\n";
  }
}

SdlFrontend::~SdlFrontend() = default;

double SdlFrontend::now() {
  return impl_->activity.now(impl_->rawNow());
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
    SDL_Event ev;
    bool got = false;
    if (s.activity.paused()) {
      got = s.waitWhilePaused(ev);
    } else {
      const double until =
          std::min({deadline, s.nextDue(), s.gamepads ? s.gamepads->nextRepeat() : INFINITY});
      const double remaining = until - now();
      const int ms =
          remaining <= 0 ? 0 : static_cast<int>(std::min(1000.0, std::ceil(remaining * 1000)));
      got = (ms > 0 ? SDL_WaitEventTimeout(&ev, ms) : SDL_PollEvent(&ev)) != 0;
    }
    while (got) {
      switch (ev.type) {
        case SDL_QUIT:
          return false;
        case SDL_WINDOWEVENT:
          if (s.activity.windowEvent(ev.window.event, s.rawNow())) s.activityChanged();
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
          if (!s.activity.active()) break;
          if (s.hotkeys->handle(k.scancode, ev.key.repeat != 0, console_, now())) break;
          s.traceKey(ev.key);
          s.keyboard.handle(ev, keys);
          break;
        }
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
          if (s.activity.active()) s.keyboard.handle(ev, keys);
          break;
        default:
          if (s.gamepads) s.gamepads->handle(ev, now(), keys);
          break;
      }
      got = SDL_PollEvent(&ev) != 0;
    }
    s.keyboard.flush(keys);
    if (s.activity.paused()) continue;
    if (s.gamepads) s.gamepads->repeat(now(), keys);
    s.tick(now());
    s.closeWhenSilent(now());
    if (keys.size() > before || now() >= deadline) return true;
  }
}

void SdlFrontend::playTone(const Tone& tone) {
  impl_->soundTone(tone, now());
}

void SdlFrontend::setTitleStatus(const std::string& status) {
  if (impl_->titleStatus == status) return;
  impl_->titleStatus = status;
  impl_->activityChanged();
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
