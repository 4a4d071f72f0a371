/*
 * Drives the emulated PC: raw key presses and clock readings become trap events, buffered
 * characters, frames and speaker tones. Console's methods mostly poll for pending traps and then
 * act on the screen or on Impl, which holds the keyboard, timer, sound and random state. Once the
 * console is built, keys and new clock readings enter through waitStep, which marks events as
 * pending; their handlers run later, from poll. A loop must therefore reach a wait, or no key
 * arrives and the clock stands still. hashState condenses the state into separate hashes.
 */
#include "console/console.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "console/clock.h"
#include "console/keys.h"
#include "console/music.h"
#include "console/random.h"
#include "console/speaker.h"
#include "console/state_hash.h"

namespace q2 {

namespace {

constexpr int kFirstTrap = 11;
constexpr int kLastTrap = 25;
constexpr int kBufferSize = 15;
constexpr double kBlinkHalfPeriod = 0.27;
// Further characters are ignored once a typed line is this long; Enter and Backspace still work.
constexpr size_t kMaxLine = 255;

// An event that arrives under Stop stays pending and runs once the trap is On again. Repeated
// presses before that merge into one.
struct KeyTrap {
  Trap state = Trap::Off;
  bool pending = false;
  bool running = false;
  // Set when the state is changed while the handler runs, so that runHandler keeps that choice
  // instead of turning the trap On.
  bool changedWhileRunning = false;
  int flags = 0;
  int scanCode = 0;
  std::function<void()> handler;
};

struct TimerTrap {
  Trap state = Trap::Off;
  bool pending = false;
  bool running = false;
  bool changedWhileRunning = false;
  double period = 1;
  double nextDue = 0;
  std::function<void()> handler;
};

// The size is stored because a key without a character starts with a zero byte, which could not
// mark an end.
struct BufferedKey {
  char bytes[2] = {0, 0};
  uint8_t size = 0;
};

// Unquoted text loses its outer blanks and fails on a comma: a,b is refused, while "a,b" in quotes
// gives a,b. The answer may be overwritten even when the result is false.
bool parseField(const std::string& line, std::string& answer) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    // Without a closing quote the rest of the line is the answer, commas and trailing blanks
    // included.
    if (close == std::string::npos) {
      answer = line.substr(i + 1);
      return true;
    }
    // Only blanks may follow the closing quote; even a tab makes the line fail.
    for (size_t k = close + 1; k < line.size(); ++k) {
      if (line[k] != ' ') return false;
    }
    answer = line.substr(i + 1, close - i - 1);
    return true;
  }
  size_t end = line.size();
  while (end > i && line[end - 1] == ' ') --end;
  answer = line.substr(i, end - i);
  return answer.find(',') == std::string::npos;
}

}  // namespace

bool parseInputField(const std::string& line, std::string& answer) {
  return parseField(line, answer);
}

struct Console::Impl {
  Impl(Console& con, Frontend& fe, const ConsoleOptions& opts)
      : console(con),
        frontend(fe),
        options(opts),
        flags(fe.initialLockFlags()),
        clock(fe.now()),
        clockAtStart(fe.clockAtStart()) {
    incoming.reserve(16);
    notes.reserve(64);
  }

  Console& console;
  Frontend& frontend;
  ConsoleOptions options;
  uint8_t flags;
  // The frontend's clock as its last wait returned it: every reading between two waits sees the
  // same time, so a run is fully described by what its waits returned.
  double clock;
  // Added to the clock, this gives seconds since midnight.
  double clockAtStart;

  // Indexed directly by trap number, so entries below kFirstTrap stay unused.
  std::array<KeyTrap, kLastTrap + 1> traps;
  TimerTrap timer;
  // Counts the pending flags set in all traps, so that poll can return at once when it is zero.
  // Change those flags only through setPending, or the count drifts.
  int pendingCount = 0;

  std::array<BufferedKey, kBufferSize> buffer;
  // Index of the oldest key in the ring; the next free slot lies bufferCount places further on,
  // modulo the size.
  int bufferHead = 0;
  int bufferCount = 0;

  RandomSource rng;
  Speaker speaker;
  MusicState music;
  std::vector<MusicNote> notes;
  uint64_t toneHash = 0;  // every tone the speaker gave and took back, muted or not
  // Keyed by the name without its folder, so paths that differ only in the folder share an entry.
  std::map<std::string, FileRead> files;

  // The speaker's tones pass here on their way out, so that the state hash sees them even muted.
  struct HashedTones : ToneSink {
    explicit HashedTones(Impl& impl) : impl(impl) {}
    void playTone(const Tone& tone) override {
      impl.noteTone(tone);
      if (!impl.options.mute) impl.frontend.playTone(tone);
    }
    void withdrawTones(double from) override {
      // Channel -1 sets a withdrawal apart from a tone in the hash.
      impl.noteTone(Tone{from, 0, 0, -1});
      if (!impl.options.mute) impl.frontend.withdrawTones(from);
    }
    Impl& impl;
  };
  // Keeps a reference to this Impl, which must therefore stay at one address.
  HashedTones hashedTones{*this};

  std::vector<RawKey> incoming;
  std::vector<uint32_t> pixels;
  bool presented = false;
  bool ended = false;  // the frontend said the program ends: no more waits
  uint64_t presentedVersion = 0;
  bool presentedCursorOn = false;

  void noteTone(const Tone& tone) { toneHash = hashTone(toneHash, tone); }

  static bool validTrap(int n) { return n >= kFirstTrap && n <= kLastTrap; }

  void setPending(bool& pending, bool value) {
    if (pending == value) return;
    pending = value;
    pendingCount += value ? 1 : -1;
  }

  // The phase counts from clock zero: at 0.30 s the half period is number 1, so the cursor is off;
  // at 0.60 s it is number 2, so it is on.
  bool cursorOn(double t) const {
    return console.screen_.cursorVisible() &&
           static_cast<int64_t>(std::floor(t / kBlinkHalfPeriod)) % 2 == 0;
  }

  // Builds the value a defined trap's flags must equal exactly. Scroll Lock and Insert are dropped
  // and either Shift counts as both, but Caps and Num Lock stay in: an extended key with just Num
  // Lock on gives 0x20 | 0x80 = 0xA0.
  int pressFlags(const RawKey& key) const {
    int f = flags & ~(kbflag::kScrollLock | kbflag::kInsert);
    if (f & (kbflag::kLeftShift | kbflag::kRightShift)) {
      f |= kbflag::kLeftShift | kbflag::kRightShift;
    }
    if (key.extended) f |= 0x80;
    return f;
  }

  // The lowest-numbered match wins. A trap that is Off is passed over, but one under Stop still
  // matches.
  KeyTrap* matchingTrap(const RawKey& key) {
    const int f = pressFlags(key);
    for (int n = kFirstTrap; n <= kLastTrap; ++n) {
      KeyTrap& trap = traps[n];
      if (trap.state == Trap::Off) continue;
      bool match = false;
      if (n <= 14) {
        static constexpr uint8_t kKeypad[4] = {scan::kUp, scan::kLeft, scan::kRight, scan::kDown};
        // Extended arrows do not match here; trapping them takes a defineKey number with 0x80 in
        // its flags.
        match = !key.extended && key.scanCode == kKeypad[n - kFirstTrap];
      } else {
        match = trap.scanCode != 0 && trap.scanCode == key.scanCode && trap.flags == f;
      }
      if (match) return &trap;
    }
    return nullptr;
  }

  void updateFlags(const RawKey& key) {
    // Shift, Ctrl and Alt are rebuilt from each press, while the lock bits and Insert persist and
    // toggle. The press does not say which Shift is held, so a held one is reported as the left.
    flags &= ~(kbflag::kLeftShift | kbflag::kRightShift | kbflag::kCtrl | kbflag::kAlt);
    if (key.shift) flags |= kbflag::kLeftShift;
    if (key.ctrl) flags |= kbflag::kCtrl;
    if (key.alt) flags |= kbflag::kAlt;
    if (key.scanCode == scan::kLeftShift && !key.extended) flags |= kbflag::kLeftShift;
    if (key.scanCode == scan::kRightShift && !key.extended) flags |= kbflag::kRightShift;
    if (key.scanCode == scan::kCtrl) flags |= kbflag::kCtrl;
    if (key.scanCode == scan::kAlt) flags |= kbflag::kAlt;
    if (!key.extended) {
      if (key.scanCode == scan::kCapsLock) flags ^= kbflag::kCapsLock;
      if (key.scanCode == scan::kNumLock) flags ^= kbflag::kNumLock;
      if (key.scanCode == scan::kScrollLock) flags ^= kbflag::kScrollLock;
    } else if (key.scanCode == scan::kInsert) {
      flags ^= kbflag::kInsert;
    }
  }

  void handleKey(const RawKey& key) {
    // Must come first: both the trap match and the character translation read the updated flags.
    updateFlags(key);
    if (KeyTrap* trap = matchingTrap(key)) {
      // A matching trap swallows the key even without a handler or under Stop, so the key never
      // reaches the buffer.
      if (trap->handler) setPending(trap->pending, true);
      return;
    }
    const std::string chars = keyCharacters(key, flags);
    // When the buffer is full the new key is lost, not the oldest.
    if (chars.empty() || bufferCount == kBufferSize) return;
    // With head 13 and count 4, the new key goes to slot 17 % 15 = 2.
    BufferedKey& slot = buffer[(bufferHead + bufferCount) % kBufferSize];
    slot.size = static_cast<uint8_t>(chars.size() > 2 ? 2 : chars.size());
    for (int i = 0; i < slot.size; ++i) slot.bytes[i] = chars[i];
    ++bufferCount;
  }

  std::string popKey() {
    if (bufferCount == 0) return {};
    const BufferedKey& slot = buffer[bufferHead];
    bufferHead = (bufferHead + 1) % kBufferSize;
    --bufferCount;
    return std::string(slot.bytes, slot.size);
  }

  void checkTimer(double t) {
    // Periods missed during a long wait merge into one event: with period 1 and nextDue 5, a check
    // at 7.3 moves nextDue to 8. The loop ends only because onTimer accepts no period of zero or
    // less.
    if (timer.state == Trap::Off || t < timer.nextDue) return;
    while (timer.nextDue <= t) timer.nextDue += timer.period;
    if (timer.handler) setPending(timer.pending, true);
  }

  void setTrapState(Trap& state, bool& pending, bool running, bool& changed, Trap value) {
    state = value;
    if (running) changed = true;
    // Off forgets a waiting event; Stop keeps it for later.
    if (value == Trap::Off) setPending(pending, false);
  }

  // Clears the pending flag before the call, so an event that arrives during the handler is kept
  // for another run. The trap is under Stop meanwhile, but other traps can still run at poll
  // points inside the handler.
  template <typename T>
  void runHandler(T& trap) {
    setPending(trap.pending, false);
    trap.state = Trap::Stop;
    trap.running = true;
    trap.changedWhileRunning = false;
    // A destructor does this so that the trap is also restored when QuitRequest leaves the
    // handler.
    struct Restore {
      T& t;
      ~Restore() {
        t.running = false;
        if (!t.changedWhileRunning) t.state = Trap::On;
      }
    } restore{trap};
    // Runs a copy, because the handler may replace or remove itself through onKey or onTimer,
    // which would destroy the function being executed.
    const std::function<void()> handler = trap.handler;
    handler();
  }

  void poll() {
    if (pendingCount == 0) return;
    // Lower trap numbers run first and the timer last. An event raised by a handler for a number
    // already passed waits for the next poll.
    for (int n = kFirstTrap; n <= kLastTrap; ++n) {
      KeyTrap& trap = traps[n];
      // A handler may turn its own trap On; the running check still keeps it from being entered
      // again before it returns.
      if (trap.pending && trap.state == Trap::On && !trap.running) {
        if (trap.handler) {
          runHandler(trap);
        } else {
          setPending(trap.pending, false);
        }
      }
    }
    if (timer.pending && timer.state == Trap::On && !timer.running) {
      if (timer.handler) {
        runHandler(timer);
      } else {
        setPending(timer.pending, false);
      }
    }
  }

  void present(double t) {
    if (!frontend.wantsFrames()) return;
    const Screen& screen = console.screen_;
    const bool cursor = cursorOn(t);
    // Skips the frame unless the screen's version or the blink phase changed since the last one.
    if (presented && screen.version() == presentedVersion && cursor == presentedCursorOn) return;
    int width = 0;
    int height = 0;
    screen.render(pixels, width, height, cursor);
    frontend.present(Frame{width, height, pixels.data()});
    presented = true;
    presentedVersion = screen.version();
    presentedCursorOn = cursor;
  }

  // Waits until the earliest of the next clock tick, the timer, the cursor's blink and the
  // caller's deadline. INFINITY means the caller sets none.
  void waitStep(double explicitDeadline) {
    if (ended) throw QuitRequest{};
    const double t = clock;
    present(t);
    // The tick boundary is found in seconds since midnight, then shifted back to the console
    // clock.
    double deadline = nextTickBoundary(clockAtStart + t) - clockAtStart;
    if (timer.state != Trap::Off && timer.nextDue < deadline) deadline = timer.nextDue;
    if (console.screen_.cursorVisible()) {
      // At 0.30 s the next flip is at (1 + 1) * 0.27 = 0.54 s.
      const double flip = (std::floor(t / kBlinkHalfPeriod) + 1) * kBlinkHalfPeriod;
      if (flip < deadline) deadline = flip;
    }
    if (explicitDeadline < deadline) deadline = explicitDeadline;
    incoming.clear();
    const bool goOn = frontend.wait(deadline, incoming);
    // Keys are taken in before the quit check below, so those that came with the last wait still
    // reach the buffer or a trap.
    for (const RawKey& key : incoming) handleKey(key);
    incoming.clear();
    clock = frontend.now();
    checkTimer(clock);
    if (!goOn) {
      ended = true;
      throw QuitRequest{};
    }
  }

  // Returns "" after an empty-handed wait even if that wait brought a key; the next call finds it.
  // The wait step keeps time moving for callers that loop on this.
  std::string readKey() {
    poll();
    std::string key = popKey();
    if (key.empty()) waitStep(INFINITY);
    return key;
  }

  void delay(double seconds) {
    // Fixed at the start, so time spent waiting inside handlers counts towards the delay.
    const double target = clock + seconds;
    for (;;) {
      // Polling before the test runs events from the final wait, and a delay of zero still polls
      // once.
      poll();
      if (clock >= target) break;
      waitStep(target);
    }
  }

  void eraseTypedChar(int row, int col) {
    Screen& screen = console.screen_;
    screen.locate(row, col);
    screen.print(" ", End::Stay);
    screen.locate(row, col);
  }

  std::string inputLine(std::string_view prompt, bool stayOnRow) {
    Screen& screen = console.screen_;
    std::string line;
    // The screen position of each character in line, always the same length as it, so that
    // Backspace can step back across a row end.
    std::vector<std::pair<int, int>> cells;
    std::string answer;
    for (;;) {
      screen.print(prompt, End::Stay);
      line.clear();
      cells.clear();
      screen.setCursorVisible(true);
      for (;;) {
        std::string key;
        try {
          key = readKey();
        } catch (const QuitRequest&) {
          if (line.empty()) throw;
          key.assign(1, '\r');  // kept as Enter would; the next wait ends the program
        }
        // No busy loop: readKey has already waited one step.
        if (key.empty()) continue;
        if (key == "\r") break;
        if (key == "\b") {
          if (line.empty()) continue;
          line.pop_back();
          const auto [row, col] = cells.back();
          cells.pop_back();
          eraseTypedChar(row, col);
          continue;
        }
        // Drops two-byte keys such as arrows, which have no character to add.
        if (key.size() != 1) continue;
        const auto c = static_cast<unsigned char>(key[0]);
        if ((c < 32 && c != '\t') || c == 127 || line.size() >= kMaxLine) continue;
        line.push_back(static_cast<char>(c));
        screen.print(c == '\t' ? std::string_view(" ") : std::string_view(key), End::Stay);
        // Read after printing, since the print may wrap. On 80 columns, a character at row 5,
        // column 80 that leaves the cursor at row 6, column 1 gives column 0 here, corrected to
        // row 5, column 80.
        int row = screen.cursorRow();
        int col = screen.cursorCol() - 1;
        if (col < 1) {
          row -= 1;
          col = screen.columns();
        }
        cells.emplace_back(row, col);
      }
      screen.setCursorVisible(false);
      if (parseField(line, answer)) break;
      screen.print("", End::Newline);
      screen.print("Redo from start", End::Newline);
    }
    if (!stayOnRow) screen.print("", End::Newline);
    return answer;
  }

  ToneSink* speakerOut() { return &hashedTones; }

  // The music state carries over from call to call. Foreground music waits until the speaker is
  // done, with traps still running in the delay; background music returns at once.
  void playMusic(std::string_view s, Cue cue) {
    notes.clear();
    parseMusic(s, music, notes);
    const double t = clock;
    speaker.tune(t, notes, music.background, cue, speakerOut());
    if (!music.background && speaker.end() > t) delay(speaker.end() - t);
  }
};

Console::Console(Frontend& frontend, ConsoleOptions options)
    : frontend_(frontend),
      screen_(options.display),
      impl_(std::make_unique<Impl>(*this, frontend, options)) {
  // Comes last, so the frontend receives a console whose screen and Impl exist.
  frontend_.attach(*this);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Console::~Console() = default;

bool Console::setScreenMode(int mode) {
  impl_->poll();
  return screen_.setMode(mode);
}
void Console::setTextSize(int cols, int rows) {
  impl_->poll();
  screen_.setTextSize(cols, rows);
}
void Console::setColor(int a) {
  impl_->poll();
  screen_.setColor(a);
}
void Console::setColor(int a, int b) {
  impl_->poll();
  screen_.setColor(a, b);
}
void Console::clearScreen() {
  impl_->poll();
  screen_.clear();
}
void Console::locate(int row, int col) {
  impl_->poll();
  screen_.locate(row, col);
}
void Console::printText(std::string_view text, End end) {
  // A handler run here may print or move the cursor; the text then starts where it left off.
  impl_->poll();
  screen_.print(text, end);
}
void Console::printNumber(int32_t n, End end) {
  impl_->poll();
  screen_.printNumber(n, end);
}
void Console::printUsing(std::string_view mask, int32_t n, End end) {
  impl_->poll();
  screen_.printUsing(mask, n, end);
}
void Console::tabTo(int col) {
  impl_->poll();
  screen_.tabTo(col);
}
void Console::drawLine(double x1, double y1, double x2, double y2, int color) {
  impl_->poll();
  screen_.drawLine(x1, y1, x2, y2, color);
}
void Console::drawBox(double x1, double y1, double x2, double y2, int color) {
  impl_->poll();
  screen_.drawBox(x1, y1, x2, y2, color);
}
void Console::fillBox(double x1, double y1, double x2, double y2, int color) {
  impl_->poll();
  screen_.fillBox(x1, y1, x2, y2, color);
}
void Console::drawCircle(double cx, double cy, double r, int color) {
  impl_->poll();
  screen_.drawCircle(cx, cy, r, color);
}

std::string Console::readKey() {
  return impl_->readKey();
}

std::string Console::waitKey() {
  for (;;) {
    std::string key = impl_->readKey();
    if (!key.empty()) return key;
  }
}

std::string Console::inputLine(std::string_view prompt, bool stayOnRow) {
  impl_->poll();
  return impl_->inputLine(prompt, stayOnRow);
}

// Drops only buffered characters; pending trap events stay.
void Console::clearKeyboardBuffer() {
  impl_->poll();
  impl_->bufferHead = 0;
  impl_->bufferCount = 0;
}

void Console::defineKey(int n, int flags, int scanCode) {
  impl_->poll();
  // Numbers 11 to 14 have fixed keys and cannot be redefined.
  if (n < 15 || n > kLastTrap) return;
  impl_->traps[n].flags = flags;
  impl_->traps[n].scanCode = scanCode;
}

// Leaves the trap's state alone, so setKeyTrap must still turn it On. An event already pending
// goes to the new handler, or is dropped if that is empty.
void Console::onKey(int n, std::function<void()> handler) {
  impl_->poll();
  if (!Impl::validTrap(n)) return;
  KeyTrap& trap = impl_->traps[n];
  trap.handler = std::move(handler);
  if (!trap.handler) impl_->setPending(trap.pending, false);
}

void Console::onTimer(double seconds, std::function<void()> handler) {
  impl_->poll();
  TimerTrap& timer = impl_->timer;
  timer.handler = std::move(handler);
  if (!timer.handler) impl_->setPending(timer.pending, false);
  // Zero or a negative value keeps the previous period.
  if (seconds > 0) timer.period = seconds;
  // An active timer starts counting afresh from now.
  if (timer.state != Trap::Off) timer.nextDue = impl_->clock + timer.period;
}

void Console::setKeyTrap(int n, Trap state) {
  impl_->poll();
  if (!Impl::validTrap(n)) return;
  KeyTrap& trap = impl_->traps[n];
  impl_->setTrapState(trap.state, trap.pending, trap.running, trap.changedWhileRunning, state);
}

void Console::setTimerTrap(Trap state) {
  impl_->poll();
  TimerTrap& timer = impl_->timer;
  // Only leaving Off starts a new period: at clock 10 with period 2 the timer is due at 12.
  // Switching between Stop and On keeps the due time.
  if (timer.state == Trap::Off && state != Trap::Off) {
    timer.nextDue = impl_->clock + timer.period;
  }
  impl_->setTrapState(timer.state, timer.pending, timer.running, timer.changedWhileRunning, state);
}

void Console::pollEvents() {
  impl_->poll();
}

uint8_t Console::keyboardFlags() const {
  return impl_->flags;
}

// Lock bits set here last until toggled, but the next key press rebuilds Shift, Ctrl and Alt.
void Console::setKeyboardFlags(uint8_t flags) {
  impl_->poll();
  impl_->flags = flags;
}

float Console::timeOfDay() {
  impl_->poll();
  return ticksToTimeOfDay(clockTicks(impl_->clockAtStart + impl_->clock));
}

double Console::now() {
  impl_->poll();
  return impl_->clock;
}

float Console::random() {
  impl_->poll();
  return impl_->rng.uniform();
}

void Console::randomize(double seed) {
  impl_->poll();
  // A fixed seed overrides the caller's, so each call restarts the same random sequence.
  impl_->rng.seed(impl_->options.fixedSeed ? static_cast<double>(*impl_->options.fixedSeed) : seed);
}

void Console::sound(double hertz, double ticks, Cue cue) {
  impl_->poll();
  impl_->speaker.effect(impl_->clock, hertz, ticks / kTicksPerSecond, cue, impl_->speakerOut());
}

void Console::playMusic(std::string_view music, Cue cue) {
  impl_->poll();
  impl_->playMusic(music, cue);
}

namespace {

// "data/scores" gives "scores"; a path without a slash is returned whole.
std::string fileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileRead Console::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  FileRead read = frontend_.readFile(path, maxBytes, what);
  FileRead& seen = impl_->files[fileName(path)];
  seen = read;
  // The caller's copy keeps the message; only the remembered one loses it.
  seen.problem.clear();
  return read;
}

// Only records the content, as if it had just been read back; the writing happens elsewhere.
void Console::wroteFile(const std::string& path, std::string_view bytes) {
  FileRead& seen = impl_->files[fileName(path)];
  seen.result = FileRead::Result::Read;
  seen.bytes.assign(bytes);
  seen.problem.clear();
}

const std::map<std::string, FileRead>& Console::filesSeen() const {
  return impl_->files;
}

namespace {

// Fields in a fixed little-endian form, for the state hash.
struct Fields {
  std::string bytes;
  void u64(uint64_t v) {
    // Shifting makes the byte order independent of the host: 0x0102 is stored as 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  void i32(int v) { u64(static_cast<uint32_t>(v)); }
  void f64(double v) {
    // Turns -0.0 into 0.0, since the two compare equal but differ in their bits.
    if (v == 0) v = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void text(std::string_view s) {
    // The length goes first so that "ab", "c" and "a", "bc" give different bytes.
    u64(s.size());
    bytes.append(s);
  }
};

}  // namespace

// The order and form of the fields are part of the result: changing either changes the hashes for
// the same state.
StateHash hashState(const Console& console) {
  const Console::Impl& c = *console.impl_;
  StateHash h;
  h.screen = hashScreen(console.screen_);

  Fields f;
  f.i32(c.flags);
  f.f64(c.clock);
  f.f64(c.clockAtStart);
  f.i32(static_cast<int>(c.options.display));
  // Bit 32 marks a seed as present, so a fixed seed of 0 differs from none.
  f.u64(c.options.fixedSeed ? 0x100000000ULL | *c.options.fixedSeed : 0);
  for (int n = kFirstTrap; n <= kLastTrap; ++n) {
    const KeyTrap& t = c.traps[n];
    // The state takes the low bits, with one bit for each flag above: Stop (2), pending (16) and a
    // handler (128) give 146. Only the handler's presence can be hashed, not what it does.
    f.i32(static_cast<int>(t.state) | t.pending << 4 | t.running << 5 |
          t.changedWhileRunning << 6 | (t.handler ? 1 << 7 : 0));
    f.i32(t.flags);
    f.i32(t.scanCode);
  }
  const TimerTrap& timer = c.timer;
  f.i32(static_cast<int>(timer.state) | timer.pending << 4 | timer.running << 5 |
        timer.changedWhileRunning << 6 | (timer.handler ? 1 << 7 : 0));
  f.f64(timer.period);
  f.f64(timer.nextDue);
  f.i32(c.bufferCount);
  // Goes from the oldest key on, so equal contents hash alike wherever they sit in the ring.
  for (int i = 0; i < c.bufferCount; ++i) {
    const BufferedKey& key = c.buffer[(c.bufferHead + i) % kBufferSize];
    f.text(std::string_view(key.bytes, key.size));
  }
  h.console = hashBytes(f.bytes);

  Fields s;
  s.f64(c.speaker.end());
  s.i32(c.music.tempo);
  s.i32(c.music.octave);
  s.i32(c.music.length);
  s.i32(static_cast<int>(c.music.articulation));
  s.i32(c.music.background);
  s.u64(c.toneHash);
  h.speaker = hashBytes(s.bytes);

  Fields files;
  // The map iterates in name order, so the order in which files were used does not matter.
  for (const auto& [name, seen] : c.files) {
    files.text(name);
    files.i32(static_cast<int>(seen.result));
    files.text(seen.bytes);
  }
  h.files = hashBytes(files.bytes);

  Fields r;
  r.u64(c.rng.state_);
  r.u64(c.rng.inc_);
  h.random = hashBytes(r.bytes);
  return h;
}

// Events that arrive in this wait run their handlers at the next poll point, not before the
// return.
void Console::idle() {
  impl_->poll();
  impl_->waitStep(INFINITY);
}

void Console::delay(double seconds) {
  impl_->delay(seconds);
}

}  // namespace q2
