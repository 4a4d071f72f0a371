// The console's BIOS keyboard: its flags, the buffer of typed keys, and the key and timer traps
// whose handlers run at the game's poll points.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/frontend.h"

namespace q2 {

inline constexpr int kFirstTrap = 11;
inline constexpr int kLastTrap = 25;
inline constexpr int kKeyBufferSize = 15;

struct KeyTrap {
  Trap state = Trap::Off;
  bool pending = false;
  bool running = false;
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

struct BufferedKey {
  char bytes[2] = {0, 0};
  uint8_t size = 0;
};

struct ConsoleKeyboard {
  explicit ConsoleKeyboard(uint8_t lockFlags) : flags(lockFlags) {}

  uint8_t flags;
  std::array<KeyTrap, kLastTrap + 1> traps;
  TimerTrap timer;
  int pendingCount = 0;

  std::array<BufferedKey, kKeyBufferSize> buffer;
  int bufferHead = 0;
  int bufferCount = 0;

  static bool validTrap(int n) { return n >= kFirstTrap && n <= kLastTrap; }
  void setPending(bool& pending, bool value);
  // A key as it arrives: the flags follow it, then a trap takes it or the buffer keeps what it
  // typed.
  void handleKey(const RawKey& key);
  // The oldest typed key ("" when none).
  std::string popKey();
  void clearBuffer();
  void checkTimer(double t);
  void setTrapState(Trap& state, bool& pending, bool running, bool& changed, Trap value);
  // Runs the handlers of the pending traps that are On.
  void poll();

 private:
  int pressFlags(const RawKey& key) const;
  KeyTrap* matchingTrap(const RawKey& key);
  void updateFlags(const RawKey& key);
  template <typename T>
  void runHandler(T& trap);
};

}  // namespace q2
