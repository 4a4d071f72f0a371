/*
 * Turns raw keys into shift flags, buffered characters or pending traps, and runs the trap
 * handlers. handleKey and checkTimer only mark a trap pending; poll runs its handler later, so no
 * handler starts in the middle of key handling. Pending flags change through setPending, which
 * keeps pendingCount equal to the number set, and that lets poll return at once when it is zero.
 */
#include "console/console_keyboard.h"

#include "console/keys.h"

namespace q2 {

void ConsoleKeyboard::setPending(bool& pending, bool value) {
  if (pending == value) return;
  pending = value;
  pendingCount += value ? 1 : -1;
}

// Builds the value a defined trap must equal exactly. Either shift key sets both shift bits, so a
// trap defined with just one of them cannot match.
int ConsoleKeyboard::pressFlags(const RawKey& key) const {
  int f = flags & ~(kbflag::kScrollLock | kbflag::kInsert);
  if (f & (kbflag::kLeftShift | kbflag::kRightShift)) {
    f |= kbflag::kLeftShift | kbflag::kRightShift;
  }
  if (key.extended) f |= 0x80;
  return f;
}

// The lowest matching number wins. A trap in Stop still matches, which is how its press is kept
// until the trap is On again.
KeyTrap* ConsoleKeyboard::matchingTrap(const RawKey& key) {
  const int f = pressFlags(key);
  for (int n = kFirstTrap; n <= kLastTrap; ++n) {
    KeyTrap& trap = traps[n];
    if (trap.state == Trap::Off) continue;
    bool match = false;
    if (n <= 14) {
      static constexpr uint8_t kKeypad[4] = {scan::kUp, scan::kLeft, scan::kRight, scan::kDown};
      match = !key.extended && key.scanCode == kKeypad[n - kFirstTrap];
    } else {
      match = trap.scanCode != 0 && trap.scanCode == key.scanCode && trap.flags == f;
    }
    if (match) return &trap;
  }
  return nullptr;
}

void ConsoleKeyboard::updateFlags(const RawKey& key) {
  flags = flagsAfter(flags, key);
}

void ConsoleKeyboard::handleKey(const RawKey& key) {
  updateFlags(key);
  if (KeyTrap* trap = matchingTrap(key)) {
    if (trap->handler) setPending(trap->pending, true);
    // A trapped key is used up even without a handler; it never reaches the buffer.
    return;
  }
  const std::string chars = keyCharacters(key, flags);
  if (chars.empty() || bufferCount == kKeyBufferSize) return;
  // The buffer is a ring: with 16 slots, head 14 and count 3 the key goes to slot 1. A full ring
  // drops the new key.
  BufferedKey& slot = buffer[(bufferHead + bufferCount) % kKeyBufferSize];
  slot.size = static_cast<uint8_t>(chars.size() > 2 ? 2 : chars.size());
  for (int i = 0; i < slot.size; ++i) slot.bytes[i] = chars[i];
  ++bufferCount;
}

std::string ConsoleKeyboard::popKey() {
  if (bufferCount == 0) return {};
  const BufferedKey& slot = buffer[bufferHead];
  bufferHead = (bufferHead + 1) % kKeyBufferSize;
  --bufferCount;
  return std::string(slot.bytes, slot.size);
}

void ConsoleKeyboard::clearBuffer() {
  bufferHead = 0;
  bufferCount = 0;
}

// Missed periods merge into one run: with a period of 1, due at 5 and checked at 7.5, the next due
// time is 8 and the handler is marked once.
void ConsoleKeyboard::checkTimer(double t) {
  if (timer.state == Trap::Off || t < timer.nextDue) return;
  while (timer.nextDue <= t) timer.nextDue += timer.period;
  if (timer.handler) setPending(timer.pending, true);
}

// Off forgets a waiting event, while Stop keeps it. `changed` tells runHandler that the handler
// chose a state itself.
void ConsoleKeyboard::setTrapState(Trap& state, bool& pending, bool running, bool& changed,
                                   Trap value) {
  state = value;
  if (running) changed = true;
  if (value == Trap::Off) setPending(pending, false);
}

// The trap is in Stop while its handler runs, so a new event waits instead of nesting.
template <typename T>
void ConsoleKeyboard::runHandler(T& trap) {
  setPending(trap.pending, false);
  trap.state = Trap::Stop;
  trap.running = true;
  trap.changedWhileRunning = false;
  struct Restore {
    T& t;
    // A destructor does this so that it also happens when the handler throws, as a wait does with
    // QuitRequest.
    ~Restore() {
      t.running = false;
      if (!t.changedWhileRunning) t.state = Trap::On;
    }
  } restore{trap};
  // Runs a copy, because the handler may replace or remove itself through onKey or onTimer.
  const std::function<void()> handler = trap.handler;
  handler();
}

// Handlers may call the console and so poll again; `running` keeps a trap from starting inside
// itself, though other traps can.
void ConsoleKeyboard::poll() {
  if (pendingCount == 0) return;
  for (int n = kFirstTrap; n <= kLastTrap; ++n) {
    KeyTrap& trap = traps[n];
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

}  // namespace q2
