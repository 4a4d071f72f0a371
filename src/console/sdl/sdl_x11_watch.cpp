#include "console/sdl/sdl_x11_watch.h"

#include <SDL_syswm.h>  // with SDL's X11 driver, Xlib's header too

#if defined(Q2_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#define Q2_X11_WATCH 1
#include <X11/Xlib.h>

#include <atomic>
#endif

namespace q2 {

#ifdef Q2_X11_WATCH

namespace {

enum Lost : int { kThere, kDestroyed, kDisconnected };

// Xlib calls its handlers with no pointer of ours, so the one watch lives here.
std::atomic<int> gLost{kThere};
Display* gDisplay = nullptr;
SDL_Window* gSdlWindow = nullptr;
Window gWindow = 0;  // the X window behind gSdlWindow, as last seen
Window gFormer = 0;  // the one before, when SDL made the window anew
XErrorHandler gPreviousError = nullptr;
SDL_EventFilter gPreviousFilter = nullptr;
void* gPreviousFilterData = nullptr;

void markLost(int why) {
  int there = kThere;
  gLost.compare_exchange_strong(there, why);
}

// SDL makes the X window anew for some renderers (and may again): the watch follows it, and the
// window it left is no outside kill. Reading SDL's window data asks the server nothing.
void follow() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!gSdlWindow || !SDL_GetWindowWMInfo(gSdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  if (info.info.x11.window == gWindow) return;
  gFormer = gWindow;
  gWindow = info.info.x11.window;
}

// A request about the game's own window that the server no longer knows is the window's end,
// not the program's; every other error goes to the handler before (SDL's, then Xlib's). SDL
// speaks of the window on a second connection of its own as well.
int onError(Display* display, XErrorEvent* error) {
  follow();
  const bool missing = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (gFormer != 0 && error->resourceid == gFormer && missing) return 0;
  if (gWindow != 0 && error->resourceid == gWindow) {
    if (missing) {
      markLost(kDestroyed);
      return 0;
    }
    if (gLost != kThere) return 0;
  }
  return gPreviousError ? gPreviousError(display, error) : 0;
}

#ifdef Q2_HAVE_X_IO_ERROR_EXIT
XIOErrorHandler gPreviousIOError = nullptr;

// In place of exit(): Xlib takes every later call on the broken connection as a no-op, so the
// game can end as if closed.
void onIOErrorExit(Display*, void*) {
  markLost(kDisconnected);
}

// Xlib's own handler would print its message and end the process; the game tells of it in its
// own words.
int onIOError(Display* display) {
  if (display != gDisplay) return gPreviousIOError ? gPreviousIOError(display) : 0;
  markLost(kDisconnected);
  return 0;
}
#endif

// SDL says nothing of a destroyed window; the server's DestroyNotify does. Only that one of the
// system events is queued, so that it wakes the wait.
int SDLCALL onEvent(void* data, SDL_Event* event) {
  if (event->type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* msg = event->syswm.msg;
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& x = msg->msg.x11.event;
    if (x.type != DestroyNotify) return 0;
    follow();
    if (x.xdestroywindow.window != gWindow) return 0;
    markLost(kDestroyed);
    return 1;
  }
  (void)data;
  return gPreviousFilter ? gPreviousFilter(gPreviousFilterData, event) : 1;
}

}  // namespace

X11Watch::X11Watch() {
  gLost = kThere;
  gPreviousError = XSetErrorHandler(onError);
#ifdef Q2_HAVE_X_IO_ERROR_EXIT
  gPreviousIOError = XSetIOErrorHandler(onIOError);
#endif
}

void X11Watch::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  gDisplay = info.info.x11.display;
  gSdlWindow = window;
  gWindow = info.info.x11.window;
  gFormer = 0;
#ifdef Q2_HAVE_X_IO_ERROR_EXIT
  XSetIOErrorExitHandler(gDisplay, onIOErrorExit, nullptr);
#endif
  SDL_GetEventFilter(&gPreviousFilter, &gPreviousFilterData);
  SDL_SetEventFilter(onEvent, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

X11Watch::~X11Watch() {
  // SDL's connection left open for the process's end keeps the watch on it till then.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return;
#ifdef Q2_HAVE_X_IO_ERROR_EXIT
  XSetIOErrorHandler(gPreviousIOError);
#endif
  XSetErrorHandler(gPreviousError);
  gDisplay = nullptr;
  gSdlWindow = nullptr;
  gWindow = 0;
  gFormer = 0;
}

const char* X11Watch::lost() const {
  if (!gDisplay) return nullptr;
  switch (gLost.load()) {
    case kDestroyed:
      return "the window was destroyed by another program";
    case kDisconnected:
      return "the connection to the X server was lost";
    default:
      return nullptr;
  }
}

int X11Watch::connection() const {
  return gDisplay ? ConnectionNumber(gDisplay) : -1;
}

void X11Watch::release() {
  if (!gDisplay) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  SDL_SetEventFilter(gPreviousFilter, gPreviousFilterData);
}

#else

X11Watch::X11Watch() = default;
void X11Watch::watch(SDL_Window*) {}
X11Watch::~X11Watch() = default;
const char* X11Watch::lost() const {
  return nullptr;
}
int X11Watch::connection() const {
  return -1;
}
void X11Watch::release() {}

#endif

}  // namespace q2
