/*
 * Joins the emulated machine's screen, keyboard, speaker and clock into the calls a program makes.
 * Most calls poll first, which runs the handlers of pending traps, and only then touch the screen
 * or the state in Impl, because a handler may change both. The clock moves only in waitStep, which
 * shows the screen, waits on the frontend, passes the keys that came to the keyboard and reads the
 * new time. Key reading, delays, idling and foreground music all wait through it.
 */
#include "console/console.h"

#include <cmath>
#include <utility>

#include "console/clock.h"
#include "console/console_impl.h"
#include "console/console_input_line.h"

namespace q2 {

namespace {

constexpr double kBlinkHalfPeriod = 0.27;

}  // namespace

// Even half periods are lit: 0.1 s falls in number 0 and shows the cursor, 0.3 s in number 1 and
// hides it, 0.6 s in number 2 and shows it again.
bool Console::Impl::cursorOn(double t) const {
  return console.screen_.cursorVisible() &&
         static_cast<int64_t>(std::floor(t / kBlinkHalfPeriod)) % 2 == 0;
}

void Console::Impl::present(double t) {
  if (!frontend.wantsFrames()) return;
  const Screen& screen = console.screen_;
  const bool cursor = cursorOn(t);
  // `presented` forces the first frame out, since the stored version and cursor phase mean nothing
  // before it.
  if (presented && screen.version() == presentedVersion && cursor == presentedCursorOn) return;
  int width = 0;
  int height = 0;
  screen.render(pixels, width, height, cursor);
  // The frame borrows the pixel vector's storage, so its pointer must not be relied on after the
  // next render, which gets the same vector.
  frontend.present(Frame{width, height, pixels.data()});
  presented = true;
  presentedVersion = screen.version();
  presentedCursorOn = cursor;
}

// Waits until the earliest of the next tick, the timer, the cursor's next flip and the caller's
// deadline. INFINITY means the caller sets none; the tick still bounds the wait.
void Console::Impl::waitStep(double explicitDeadline) {
  if (ended) throw QuitRequest{};
  const double t = clock;
  present(t);
  // nextTickBoundary counts from midnight while the other deadlines count on the program's clock,
  // so clockAtStart is added and then taken off again.
  double deadline = nextTickBoundary(clockAtStart + t) - clockAtStart;
  if (keys.timer.state != Trap::Off && keys.timer.nextDue < deadline) deadline = keys.timer.nextDue;
  if (console.screen_.cursorVisible()) {
    // The end of the current half period: at 0.3 s, floor(1.11) + 1 = 2 gives 0.54 s.
    const double flip = (std::floor(t / kBlinkHalfPeriod) + 1) * kBlinkHalfPeriod;
    if (flip < deadline) deadline = flip;
  }
  if (explicitDeadline < deadline) deadline = explicitDeadline;
  incoming.clear();
  const bool goOn = frontend.wait(deadline, incoming);
  // This only buffers keys or marks traps pending; handlers run at the next poll. It comes before
  // the throw below, so keys that arrive with the end of the program are still taken in.
  for (const RawKey& key : incoming) keys.handleKey(key);
  incoming.clear();
  clock = frontend.now();
  keys.checkTimer(clock);
  if (!goOn) {
    ended = true;
    throw QuitRequest{};
  }
}

// When the buffer is empty this waits one step and returns "" even if that step brought a key; the
// next call returns it.
std::string Console::Impl::readKey() {
  keys.poll();
  std::string key = keys.popKey();
  if (key.empty()) waitStep(INFINITY);
  return key;
}

// The target is fixed at the start, so time that handlers spend waiting counts towards the delay.
// Polling before the test lets events from the last wait run before the return, and gives a delay
// of zero one poll and no wait.
void Console::Impl::delay(double seconds) {
  const double target = clock + seconds;
  for (;;) {
    keys.poll();
    if (clock >= target) break;
    waitStep(target);
  }
}

void Console::Impl::playMusic(std::string_view s, Cue cue) {
  notes.clear();
  parseMusic(s, music, notes);
  const double t = clock;
  speaker.tune(t, notes, music.background, cue, speakerOut());
  // Background music returns at once. Foreground music holds the caller until the speaker's end
  // time, with handlers still running in the delay.
  if (!music.background && speaker.end() > t) delay(speaker.end() - t);
}

Console::Console(Frontend& frontend, ConsoleOptions options)
    : frontend_(frontend),
      screen_(options.display),
      impl_(std::make_unique<Impl>(*this, frontend, options)) {
  // Attaching comes last, so the frontend is handed a console whose impl_ already exists.
  frontend_.attach(*this);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Console::~Console() = default;

// As in the drawing calls below, the poll comes first so that whatever a handler draws or sets
// lands before this call's own effect.
bool Console::setScreenMode(int mode) {
  impl_->keys.poll();
  return screen_.setMode(mode);
}
void Console::setTextSize(int cols, int rows) {
  impl_->keys.poll();
  screen_.setTextSize(cols, rows);
}
void Console::setColor(int a) {
  impl_->keys.poll();
  screen_.setColor(a);
}
void Console::setColor(int a, int b) {
  impl_->keys.poll();
  screen_.setColor(a, b);
}
void Console::clearScreen() {
  impl_->keys.poll();
  screen_.clear();
}
void Console::locate(int row, int col) {
  impl_->keys.poll();
  screen_.locate(row, col);
}
void Console::printText(std::string_view text, End end) {
  impl_->keys.poll();
  screen_.print(text, end);
}
void Console::printNumber(int32_t n, End end) {
  impl_->keys.poll();
  screen_.printNumber(n, end);
}
void Console::printUsing(std::string_view mask, int32_t n, End end) {
  impl_->keys.poll();
  screen_.printUsing(mask, n, end);
}
void Console::tabTo(int col) {
  impl_->keys.poll();
  screen_.tabTo(col);
}
void Console::drawLine(double x1, double y1, double x2, double y2, int color) {
  impl_->keys.poll();
  screen_.drawLine(x1, y1, x2, y2, color);
}
void Console::drawBox(double x1, double y1, double x2, double y2, int color) {
  impl_->keys.poll();
  screen_.drawBox(x1, y1, x2, y2, color);
}
void Console::fillBox(double x1, double y1, double x2, double y2, int color) {
  impl_->keys.poll();
  screen_.fillBox(x1, y1, x2, y2, color);
}
void Console::drawCircle(double cx, double cy, double r, int color) {
  impl_->keys.poll();
  screen_.drawCircle(cx, cy, r, color);
}

std::string Console::readKey() {
  return impl_->readKey();
}

// This does not spin: each empty answer means that a wait step has passed.
std::string Console::waitKey() {
  for (;;) {
    std::string key = impl_->readKey();
    if (!key.empty()) return key;
  }
}

// Keys come through Impl::readKey, so traps keep running and the cursor keeps blinking while the
// line is typed.
std::string Console::inputLine(std::string_view prompt, bool stayOnRow) {
  impl_->keys.poll();
  return readInputLine(
      screen_, [this] { return impl_->readKey(); }, prompt, stayOnRow);
}

void Console::clearKeyboardBuffer() {
  impl_->keys.poll();
  impl_->keys.clearBuffer();
}

void Console::defineKey(int n, int flags, int scanCode) {
  impl_->keys.poll();
  // Numbers below 15 are refused because the arrow traps match fixed scan codes and never look at
  // these fields.
  if (n < 15 || n > kLastTrap) return;
  impl_->keys.traps[n].flags = flags;
  impl_->keys.traps[n].scanCode = scanCode;
}

void Console::onKey(int n, std::function<void()> handler) {
  impl_->keys.poll();
  if (!ConsoleKeyboard::validTrap(n)) return;
  KeyTrap& trap = impl_->keys.traps[n];
  trap.handler = std::move(handler);
  // Removing a handler also drops its waiting press, so a handler set later does not run for an
  // old key.
  if (!trap.handler) impl_->keys.setPending(trap.pending, false);
}

void Console::onTimer(double seconds, std::function<void()> handler) {
  impl_->keys.poll();
  TimerTrap& timer = impl_->keys.timer;
  timer.handler = std::move(handler);
  if (!timer.handler) impl_->keys.setPending(timer.pending, false);
  // A period that is zero or negative is ignored and the old one stays; checkTimer adds the period
  // in a loop that would not end with such a step. A timer that is not Off starts counting afresh
  // from now.
  if (seconds > 0) timer.period = seconds;
  if (timer.state != Trap::Off) timer.nextDue = impl_->clock + timer.period;
}

void Console::setKeyTrap(int n, Trap state) {
  impl_->keys.poll();
  if (!ConsoleKeyboard::validTrap(n)) return;
  KeyTrap& trap = impl_->keys.traps[n];
  impl_->keys.setTrapState(trap.state, trap.pending, trap.running, trap.changedWhileRunning, state);
}

void Console::setTimerTrap(Trap state) {
  impl_->keys.poll();
  TimerTrap& timer = impl_->keys.timer;
  // Only leaving Off starts a new period. Going from On to Stop and back keeps the due time, and a
  // timer that falls due meanwhile stays pending.
  if (timer.state == Trap::Off && state != Trap::Off) {
    timer.nextDue = impl_->clock + timer.period;
  }
  impl_->keys.setTrapState(timer.state, timer.pending, timer.running, timer.changedWhileRunning,
                           state);
}

void Console::pollEvents() {
  impl_->keys.poll();
}

uint8_t Console::keyboardFlags() const {
  return impl_->keys.flags;
}

void Console::setKeyboardFlags(uint8_t flags) {
  impl_->keys.poll();
  impl_->keys.flags = flags;
}

float Console::timeOfDay() {
  impl_->keys.poll();
  return ticksToTimeOfDay(clockTicks(impl_->clockAtStart + impl_->clock));
}

double Console::now() {
  impl_->keys.poll();
  return impl_->clock;
}

float Console::random() {
  impl_->keys.poll();
  return impl_->rng.uniform();
}

void Console::randomize(double seed) {
  impl_->keys.poll();
  // A fixed seed from the options replaces whatever the program passes, so each call restarts the
  // same sequence.
  impl_->rng.seed(impl_->options.fixedSeed ? static_cast<double>(*impl_->options.fixedSeed) : seed);
}

void Console::sound(double hertz, double ticks, Cue cue) {
  impl_->keys.poll();
  // The length arrives in clock ticks and is passed on in seconds: 18.2 ticks come to about one
  // second.
  impl_->speaker.effect(impl_->clock, hertz, ticks / kTicksPerSecond, cue, impl_->speakerOut());
}

void Console::playMusic(std::string_view music, Cue cue) {
  impl_->keys.poll();
  impl_->playMusic(music, cue);
}

namespace {

// Gives the key used in `files`: "a/b.dat" becomes "b.dat". Files of the same name in two folders
// therefore share one entry.
std::string fileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The caller gets the full result, while the stored copy loses its problem text. A later read of
// the same name replaces the entry.
FileRead Console::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  FileRead read = frontend_.readFile(path, maxBytes, what);
  FileRead& seen = impl_->files[fileName(path)];
  seen = read;
  seen.problem.clear();
  return read;
}

void Console::wroteFile(const std::string& path, std::string_view bytes) {
  FileRead& seen = impl_->files[fileName(path)];
  // A write is recorded as if the bytes had been read, which also overrides an earlier failed
  // read.
  seen.result = FileRead::Result::Read;
  seen.bytes.assign(bytes);
  seen.problem.clear();
}

const std::map<std::string, FileRead>& Console::filesSeen() const {
  return impl_->files;
}

void Console::idle() {
  impl_->keys.poll();
  // Events that this wait brings in are not handled here; their handlers run at the next poll.
  impl_->waitStep(INFINITY);
}

void Console::delay(double seconds) {
  impl_->delay(seconds);
}

}  // namespace q2
