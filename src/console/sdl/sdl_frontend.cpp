#include "console/sdl/sdl_frontend.h"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/host_files.h"
#include "console/keys.h"
#include "console/sdl/sdl_activity.h"
#include "console/sdl/sdl_audio.h"
#include "console/sdl/sdl_cursor.h"
#include "console/sdl/sdl_gamepad.h"
#include "console/sdl/sdl_hotkeys.h"
#include "console/sdl/sdl_picture.h"
#include "console/sdl/sdl_place.h"
#include "console/sdl/sdl_quiet.h"
#include "console/sdl/sdl_text_input.h"
#include "console/sdl/sdl_trace.h"
#include "console/sdl/sdl_x11_watch.h"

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

// How long a new window may take to be framed by the window manager; without one it never is.
constexpr int kFrameWaitMs = 150;

// Each display's area for windows (without panels and docks).
std::vector<Rect> displayAreas() {
  std::vector<Rect> areas;
  for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
    SDL_Rect b{};
    if (SDL_GetDisplayUsableBounds(d, &b) != 0 && SDL_GetDisplayBounds(d, &b) != 0) continue;
    areas.push_back(Rect{b.x, b.y, b.w, b.h});
  }
  return areas;
}

Decorations decorationsOf(SDL_Window* window) {
  Decorations d;
  if (SDL_GetWindowBordersSize(window, &d.top, &d.left, &d.bottom, &d.right) != 0) return {};
  return d;
}

// SDL turns SIGINT and SIGTERM into a quit event, and the game ends as closed, keeping its
// recording and settings. One that does not end on that is stuck: the next signal ends it.
struct sigaction gSdlSignal[2];
std::atomic<bool> gSignalled{false};

void onEndSignal(int sig) {
  const int i = sig == SIGINT ? 0 : 1;
  if (!gSignalled.exchange(true) && gSdlSignal[i].sa_handler != SIG_DFL &&
      gSdlSignal[i].sa_handler != SIG_IGN) {
    const int saved = errno;
    gSdlSignal[i].sa_handler(sig);
    struct sigaction ours {};
    ours.sa_handler = onEndSignal;
    sigaction(sig, &ours, nullptr);  // SDL's handler puts itself back
    errno = saved;
    return;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void takeEndSignals() {
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    sigaction(signals[i], nullptr, &current);
    // Left alone when SDL does not handle it (ignored, or SDL told to keep off signals).
    if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN ||
        current.sa_handler == onEndSignal) {
      continue;
    }
    gSdlSignal[i] = current;
    struct sigaction ours {};
    ours.sa_handler = onEndSignal;
    sigaction(signals[i], &ours, nullptr);
  }
}

}  // namespace

struct SdlFrontend::Impl {
  SDL_Window* window = nullptr;
  std::unique_ptr<SdlPicture> picture;
  std::unique_ptr<SdlCursor> cursor;
  std::unique_ptr<SdlHotkeys> hotkeys;
  bool fullscreen = false;
  WindowState normal;  // the window's size and place out of fullscreen
  WindowState opened;
  uint64_t counterStart = 0;
  double counterFrequency = 1;
  SdlAudio audio;
  SdlTrace trace;
  std::string titleStatus;
  WindowActivity activity;
  bool muteWhenInactive = true;
  TextInput keyboard;
  std::optional<Gamepads> gamepads;
  std::unique_ptr<X11Watch> x11;
  bool lost = false;  // the window went without being closed; the game ends as if it had been
  int minSize = 1;
  bool fitted = false;
  Decorations fittedTo;  // the frame the window was last fitted with

  double rawNow() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - counterStart) / counterFrequency;
  }

  double nowMs() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - counterStart) * 1000 /
           counterFrequency;
  }

  ~Impl() {
    trace.write();
    gamepads.reset();
    audio.close();
    hotkeys.reset();
    cursor.reset();
    if (x11) x11->release();
    if (lost || (x11 && x11->connection() >= 0)) {
      // Nothing more is said to the X server: closing a window it thinks shown, SDL waits for the
      // server to unmap it, for ever when the window is gone or the server (as at a logout, even
      // mid-way), and the renderer's end asks the server too. The process ends next, and the
      // server closes the window then.
      static auto* const keptToTheEnd = new std::vector<std::unique_ptr<SdlPicture>>;
      keptToTheEnd->push_back(std::move(picture));
      SDL_QuitSubSystem(SDL_WasInit(0) & ~(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    } else {
      picture.reset();
      if (window) SDL_DestroyWindow(window);
      SDL_Quit();
    }
    x11.reset();
  }

  void redraw() { picture->redraw(); }

  // Told once; from then on the window is not asked anything, and keeps the place and size it
  // had last (see the window events).
  bool windowLost() {
    if (lost) return true;
    const char* why = x11 ? x11->lost() : nullptr;
    if (!why) return false;
    lost = true;
    std::cerr << "quorv2: " << why << "; the game ended as if the window was closed\n";
    return true;
  }

  // SDL speaks of the inside's place; the settings keep the frame's.
  void rememberNormalGeometry() {
    if (lost || fullscreen || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) return;
    int x = 0;
    int y = 0;
    SDL_GetWindowSize(window, &normal.width, &normal.height);
    SDL_GetWindowPosition(window, &x, &y);
    const Decorations d = decorationsOf(window);
    normal.x = x - d.left;
    normal.y = y - d.top;
  }

  // Once the window manager has framed the window, the whole frame is brought onto the display
  // the window is on, shrunk if need be, with its title bar in reach.
  std::optional<Rect> fitFrame(bool waitForFrame) {
    Decorations d = decorationsOf(window);
    for (int waited = 0;
         waitForFrame && waited < kFrameWaitMs && d.top + d.left + d.bottom + d.right == 0;
         waited += 5) {
      SDL_Delay(5);
      SDL_PumpEvents();
      d = decorationsOf(window);
    }
    fittedTo = d;
    fitted = true;
    const std::vector<Rect> areas = displayAreas();
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || display >= static_cast<int>(areas.size())) return std::nullopt;
    Rect inside{};
    SDL_GetWindowPosition(window, &inside.x, &inside.y);
    SDL_GetWindowSize(window, &inside.w, &inside.h);
    const Rect want{inside.x - d.left, inside.y - d.top, inside.w, inside.h};
    const Rect fit = fitWindow(want, d, areas[display], minSize);
    if (fit.w != want.w || fit.h != want.h) SDL_SetWindowSize(window, fit.w, fit.h);
    if (fit.x != want.x || fit.y != want.y) {
      SDL_SetWindowPosition(window, fit.x + d.left, fit.y + d.top);
    }
    return fit;
  }

  // A window manager that frames the window only later (a slow one, or one started after the
  // game) makes the frame larger than the one it was fitted with: fitted again.
  void refitWhenReframed() {
    if (!fitted || lost || fullscreen) return;
    const Decorations d = decorationsOf(window);
    if (d.top == fittedTo.top && d.left == fittedTo.left && d.bottom == fittedTo.bottom &&
        d.right == fittedTo.right) {
      return;
    }
    const std::optional<Rect> fit = fitFrame(false);
    if (!fit) return;
    // The game's own fitting is no change of the player's to keep.
    normal.width = opened.width = fit->w;
    normal.height = opened.height = fit->h;
    normal.x = opened.x = fit->x;
    normal.y = opened.y = fit->y;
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
    hotkeys->setTitle(title.empty() ? "Quorv-2" : "Quorv-2 (" + title + ")");
    audio.setPaused(paused);
    audio.setSilent(!activity.active() && muteWhenInactive);
    if (gamepads) gamepads->setActive(activity.active());
    if (activity.active()) keyboard.ignoreHeldKeys();
    picture->setDimmed(paused);
  }

  // SDL looks for joystick events every millisecond while one is connected; paused, the game
  // looks 50 times a second instead.
  bool waitWhilePaused(SDL_Event& ev) {
    if (SDL_NumJoysticks() == 0) return waitEvent(ev, 1000);
    while (!SDL_PollEvent(&ev)) {
      if (windowLost()) return false;
      SDL_Delay(20);
    }
    return true;
  }

  // SDL_WaitEventTimeout, but on X11 a wait on the connection itself: nothing else wakes SDL's
  // own wait but the X server's events and the timeout either, and a signal ends the poll.
  // With a gamepad connected SDL's wait looks at it every millisecond, on no second connection:
  // a wait on the X connection alone would not see its buttons before the timeout.
  bool waitEvent(SDL_Event& ev, int ms) {
    const int fd = x11 ? x11->connection() : -1;
    if (fd < 0 || SDL_NumJoysticks() > 0) return SDL_WaitEventTimeout(&ev, ms) != 0;
    const Uint32 start = SDL_GetTicks();
    for (;;) {
      if (SDL_PollEvent(&ev)) return true;  // takes in everything Xlib has read, so poll is right
      refitWhenReframed();                  // SDL tells of no new frame
      const Uint32 waited = SDL_GetTicks() - start;
      if (waited >= static_cast<Uint32>(ms) || windowLost()) return false;
      pollfd connection{fd, POLLIN, 0};
      poll(&connection, 1, ms - static_cast<int>(waited));
    }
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
  impl_->x11 = std::make_unique<X11Watch>();
  bool videoUp = false;
  {
    const QuietStderr quiet;  // the Wayland probe complains when there is no Wayland
    videoUp = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!videoUp) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  takeEndSignals();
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
  s.trace = SdlTrace(options.tracePath);
  s.fullscreen = options.fullscreen;
  const int scale = std::max(1, options.scale);
  const int minSize = std::max(1, options.minimumSize);
  const int maxSize = std::max(minSize, options.maximumSize);
  Rect want{0, 0, options.width > 0 ? options.width : 320 * scale,
            options.height > 0 ? options.height : 240 * scale};
  want.w = std::clamp(want.w, minSize, maxSize);
  want.h = std::clamp(want.h, minSize, maxSize);
  // A place saved on a display that is gone is centred on the first; either way the window
  // starts no larger than its display. The decorations are known only once it is framed.
  const std::vector<Rect> areas = displayAreas();
  int display = -1;
  if (options.x && options.y) {
    want.x = *options.x;
    want.y = *options.y;
    display = displayUnder(want, areas);
  }
  const bool centred = display < 0;
  if (centred) display = areas.empty() ? -1 : 0;
  if (display >= 0) want = fitWindow(want, Decorations{}, areas[display], minSize);
  const int x = centred ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : want.x;
  const int y = centred ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : want.y;
  s.window = SDL_CreateWindow("Quorv-2", x, y, want.w, want.h,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                  (s.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!s.window) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  // Hidden till the renderer is made: an OpenGL renderer has SDL make the X window anew, and the
  // watch, the frame and the icon are for the window it ends up with. No other program sees the
  // first one.
  s.picture = std::make_unique<SdlPicture>(s.window, options.integerScaling);
  s.trace.renderer(s.picture->drawnBy());
  s.x11->watch(s.window);
  SDL_SetWindowMinimumSize(s.window, minSize, minSize);
  SDL_SetWindowMaximumSize(s.window, maxSize, maxSize);
  setWindowIcon(s.window);
  SDL_ShowWindow(s.window);
  s.normal.width = want.w;
  s.normal.height = want.h;
  if (!centred) {
    s.normal.x = want.x;
    s.normal.y = want.y;
  }
  s.minSize = minSize;
  if (!s.fullscreen) s.fitFrame(true);
  s.rememberNormalGeometry();
  s.opened = s.normal;
  s.opened.fullscreen = s.fullscreen;
  s.opened.volume = std::clamp(options.volume, 0, 100);
  s.opened.muted = options.startMuted;
  s.cursor = std::make_unique<SdlCursor>(s.fullscreen);
  s.hotkeys = std::make_unique<SdlHotkeys>(s.window, s.audio.speaker(), options.screenshotFolder,
                                           options.volume, options.startMuted);
  if (!options.startNotice.empty()) s.hotkeys->notice(options.startNotice, now(), 8);
  SDL_StartTextInput();
  s.redraw();
  s.openGamepads(options.gamepadMappings);
  if (!options.mute) {
    if (!s.audio.openAtStart(s.activity.paused())) {
      std::cerr << "quorv2: no sound (" << s.audio.problem() << ")\n";
    }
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
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || s.lost) return;
  const double startMs = s.trace.enabled() ? s.nowMs() : 0;
  s.picture->show(frame);
  if (s.trace.enabled()) s.trace.frame(startMs, s.nowMs());
}

bool SdlFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  Impl& s = *impl_;
  const size_t before = keys.size();
  for (;;) {
    if (s.windowLost()) return false;
    SDL_Event ev;
    bool got = false;
    if (s.activity.tick(s.rawNow())) s.activityChanged();
    if (s.activity.paused()) {
      got = s.waitWhilePaused(ev);
    } else {
      const double until =
          std::min({deadline, s.nextDue(), s.gamepads ? s.gamepads->nextRepeat() : INFINITY});
      const double remaining = std::min(until - now(), s.activity.nextDue() - s.rawNow());
      const int ms =
          remaining <= 0 ? 0 : static_cast<int>(std::min(1000.0, std::ceil(remaining * 1000)));
      got = ms > 0 ? s.waitEvent(ev, ms) : SDL_PollEvent(&ev) != 0;
    }
    while (got) {
      switch (ev.type) {
        case SDL_QUIT:
          return false;
        case SDL_WINDOWEVENT:
          if (s.activity.windowEvent(ev.window.event, s.rawNow())) s.activityChanged();
          // Kept as they come: once the window is gone, SDL's answers are no longer its own.
          if (ev.window.event == SDL_WINDOWEVENT_MOVED ||
              ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            s.rememberNormalGeometry();
          }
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
          if (s.trace.enabled()) s.trace.key(ev.key, s.nowMs());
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
      if (s.windowLost()) return false;
      got = SDL_PollEvent(&ev) != 0;
    }
    s.keyboard.flush(keys);
    s.refitWhenReframed();
    if (s.activity.paused()) continue;
    if (s.gamepads) s.gamepads->repeat(now(), keys);
    s.tick(now());
    s.audio.closeWhenSilent(now());
    if (keys.size() > before || now() >= deadline) return true;
  }
}

void SdlFrontend::playTone(const Tone& tone) {
  impl_->audio.tone(tone, now(), impl_->activity.paused());
}

void SdlFrontend::withdrawTones(double from) {
  impl_->audio.withdraw(from);
}

void SdlFrontend::setTitleStatus(const std::string& status) {
  if (impl_->titleStatus == status) return;
  impl_->titleStatus = status;
  impl_->activityChanged();
}

bool SdlFrontend::hasAudio() const {
  return impl_->audio.wanted();
}

const WindowState& SdlFrontend::openedState() const {
  return impl_->opened;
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
