/* Measures a window from outside, as the X server sees it.
 *
 *   xprobe start NAME -- COMMAND [ARG]...
 *       starts COMMAND and prints the milliseconds until a top-level window called NAME is
 *       mapped and until its first non-black picture is on the screen; then ends COMMAND.
 *   xprobe latency NAME COUNT KEY1 KEY2 [GAP_MS]
 *       presses KEY1, KEY2, KEY1, ... (keysym names) through XTest, COUNT times, and for each
 *       press times how long until the window's pixels change. Prints every sample and the
 *       median, p90, p99 and maximum in milliseconds. Each key must change the picture.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Windows come and go while a program starts (some renderers replace their first window): an X
 * error only means "look again". */
static volatile int xFailed = 0;

/* Xlib's default handler would end the process. Errors arrive some time after the request that
   caused them, so callers clear xFailed, send their requests, call XSync and only then read it. */
static int ignoreXError(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e;
  xFailed = 1;
  return 0;
}

/* Monotonic, so setting the system clock during a run cannot distort an interval. */
static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Splits into whole seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns, 0.2 becomes 0 s
   and 200000 ns. */
static void sleepMs(double ms) {
  struct timespec ts = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
  nanosleep(&ts, NULL);
}

/* Looks at direct children of the root only. XQueryTree lists them bottom to top, so walking
   backwards picks the topmost window of that name. */
static Window findWindow(Display* dpy, const char* name, int mustBeViewable) {
  Window root = DefaultRootWindow(dpy), parent, *children = NULL, found = 0;
  unsigned int n = 0;
  xFailed = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = n; i-- > 0 && !found;) {
    char* title = NULL;
    if (XFetchName(dpy, children[i], &title) && title) {
      if (strcmp(title, name) == 0) {
        XWindowAttributes a;
        if (!mustBeViewable ||
            (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)) {
          found = children[i];
        }
      }
      XFree(title);
    }
  }
  if (children) XFree(children);
  XSync(dpy, False);
  /* An error on any window during the walk discards even a match already found; start simply
     searches again. */
  return xFailed ? 0 : found;
}

/* The X server writes pixels straight into the shared segment that image->data points to. The
   image also keeps a pointer to shm, so a Grabber must stay at the address where it was opened. */
typedef struct {
  Display* dpy;
  Window win;
  XImage* image;
  XShmSegmentInfo shm;
  size_t bytes;
} Grabber;

/* Returns 1 when ready. The picture's size is fixed here, from the window's size at this moment. */
static int grabberOpen(Grabber* g, Display* dpy, Window win) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win, &a)) return 0;
  g->dpy = dpy;
  g->win = win;
  g->image = XShmCreateImage(dpy, a.visual, a.depth, ZPixmap, NULL, &g->shm, a.width, a.height);
  if (!g->image) return 0;
  g->bytes = (size_t)g->image->bytes_per_line * g->image->height;
  g->shm.shmid = shmget(IPC_PRIVATE, g->bytes, IPC_CREAT | 0600);
  if (g->shm.shmid < 0) return 0;
  g->shm.shmaddr = g->image->data = shmat(g->shm.shmid, NULL, 0);
  g->shm.readOnly = False;
  xFailed = 0;
  /* A nonzero result only means the request was sent; a refusal by the server comes as an X error,
     which the XSync brings in before xFailed is read. */
  const int attached = XShmAttach(dpy, &g->shm);
  XSync(dpy, False);
  shmctl(g->shm.shmid, IPC_RMID, NULL); /* freed once both sides let go */
  return attached && !xFailed;
}

/* Overwrites the previous picture in place, so a caller that wants to compare must copy it first.
   Returns 0 if, for example, the window has gone. */
static int grab(Grabber* g) {
  xFailed = 0;
  const int ok = XShmGetImage(g->dpy, g->win, g->image, 0, 0, AllPlanes);
  XSync(g->dpy, False);
  return ok && !xFailed;
}

/* Takes a pixel as four bytes and skips the fourth, so 00 00 00 FF still counts as black. */
static int anyLit(const Grabber* g) {
  const unsigned char* p = (const unsigned char*)g->image->data;
  for (size_t i = 0; i < g->bytes; i += 4) {
    if ((p[i] | p[i + 1] | p[i + 2]) != 0) return 1;
  }
  return 0;
}

static int cmpDouble(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  /* Gives -1, 0 or 1; a plain difference cut to int would make 1.2 and 1.7 equal. */
  return (x > y) - (x < y);
}

/* Nearest rank: p * n rounded up, less one for the index. With n = 5 and p = 0.5, 2.5 becomes rank
   3, index 2. Needs ascending samples and n of at least 1. */
static double percentile(const double* sorted, int n, double p) {
  int i = (int)(p * n + 0.999999) - 1;
  if (i < 0) i = 0;
  if (i >= n) i = n - 1;
  return sorted[i];
}

static int start(const char* name, char** command) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xprobe: no display\n");
    return 1;
  }
  /* Taken before the fork, so both figures include launching the command. */
  const double t0 = nowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  double mapped = -1, firstFrame = -1;
  Window win = 0;
  Grabber g;
  int grabbing = 0;
  while (nowMs() - t0 < 10000 && firstFrame < 0) {
    if (!win) {
      win = findWindow(dpy, name, 1);
      if (win) mapped = nowMs() - t0;
    }
    /* A window that vanished before it could be opened is forgotten together with its mapped time,
       so both figures describe the same window in the end. */
    if (win && !grabbing && !(grabbing = grabberOpen(&g, dpy, win))) {
      win = 0;
      mapped = -1;
    }
    if (grabbing) {
      if (grab(&g)) {
        if (anyLit(&g)) firstFrame = nowMs() - t0;
      } else {
        win = 0;
        grabbing = 0;
        mapped = -1;
      }
    }
    if (firstFrame < 0) sleepMs(0.2);
  }
  /* Reached on success and on timeout alike, so the command is ended and reaped before anything is
     reported. */
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  if (mapped < 0 || firstFrame < 0) {
    fprintf(stderr, "xprobe: no window '%s' within 10 s\n", name);
    return 1;
  }
  printf("mapped_ms %.1f\nfirst_frame_ms %.1f\n", mapped, firstFrame);
  return 0;
}

/* Expects the program to be running already: unlike start, it searches for the window once. */
static int latency(const char* name, int count, const char* key1, const char* key2, double gap) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xprobe: no display\n");
    return 1;
  }
  int ev, err, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
    fprintf(stderr, "xprobe: the X server has no XTest\n");
    return 1;
  }
  const Window win = findWindow(dpy, name, 1);
  Grabber g;
  if (!win || !grabberOpen(&g, dpy, win)) {
    fprintf(stderr, "xprobe: no window '%s'\n", name);
    return 1;
  }
  const KeyCode codes[2] = {XKeysymToKeycode(dpy, XStringToKeysym(key1)),
                            XKeysymToKeycode(dpy, XStringToKeysym(key2))};
  if (!codes[0] || !codes[1]) {
    fprintf(stderr, "xprobe: unknown key\n");
    return 1;
  }
  /* XTest keys go where real keyboard input would, so the window needs the focus. The pause keeps
     a redraw caused by gaining it out of the first sample. */
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  sleepMs(200);
  unsigned char* before = malloc(g.bytes);
  double* samples = malloc(sizeof(double) * count);
  int n = 0, missed = 0;
  for (int i = 0; i < count; ++i) {
    /* A fresh baseline for every press, so a change made by the previous one is not counted again. */
    grab(&g);
    memcpy(before, g.image->data, g.bytes);
    const KeyCode code = codes[i % 2];
    const double t0 = nowMs();
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XFlush(dpy);
    double t1 = -1;
    while (nowMs() - t0 < 1000) {
      grab(&g);
      if (memcmp(before, g.image->data, g.bytes) != 0) {
        /* Read after the grab returns, so a sample includes the time of the grab that saw the
           change. */
        t1 = nowMs();
        break;
      }
      sleepMs(0.1); /* back-to-back grabs would keep the X server from drawing the change */
    }
    /* Sent after a miss too, so no key stays held down into the next press. */
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
    if (t1 < 0) {
      ++missed;
    } else {
      samples[n++] = t1 - t0;
      printf("sample_ms %.3f\n", t1 - t0);
    }
    sleepMs(gap);
  }
  /* Must come before the summary, which reads samples[n - 1]. */
  if (n == 0) {
    fprintf(stderr, "xprobe: no key press changed the window\n");
    return 1;
  }
  qsort(samples, n, sizeof(double), cmpDouble);
  printf("samples %d\nmissed %d\nmedian_ms %.2f\np90_ms %.2f\np99_ms %.2f\nmax_ms %.2f\n", n,
         missed, percentile(samples, n, 0.5), percentile(samples, n, 0.9),
         percentile(samples, n, 0.99), samples[n - 1]);
  /* One missed press is enough for a failing exit status, though the figures are still printed. */
  return missed ? 1 : 0;
}

int main(int argc, char** argv) {
  XSetErrorHandler(ignoreXError);
  if (argc >= 5 && strcmp(argv[1], "start") == 0 && strcmp(argv[3], "--") == 0) {
    return start(argv[2], argv + 4);
  }
  if (argc >= 6 && strcmp(argv[1], "latency") == 0) {
    return latency(argv[2], atoi(argv[3]), argv[4], argv[5], argc > 6 ? atof(argv[6]) : 60);
  }
  fprintf(stderr,
          "usage: xprobe start NAME -- COMMAND [ARG]...\n"
          "       xprobe latency NAME COUNT KEY1 KEY2 [GAP_MS]\n");
  return 2;
}
