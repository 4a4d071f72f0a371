// A console on the headless frontend, driven in virtual time.
#pragma once

#include <string>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/keys.h"

namespace q2::testing {

struct ConsoleHarness {
  explicit ConsoleHarness(HeadlessOptions options = {}, ConsoleOptions consoleOptions = {})
      : frontend({}, withoutAutoEnd(options)), con(frontend, consoleOptions) {
    frontend.setBudget(600);
  }

  static HeadlessOptions withoutAutoEnd(HeadlessOptions options) {
    options.endAfterScript = false;
    return options;
  }

  // Idles until the console clock reaches `t` (poll points on the way).
  void runUntil(double t) {
    while (con.now() < t) con.idle();
  }

  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= con.screen().columns(); ++c) s.push_back(char(con.screen().charAt(r, c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  HeadlessFrontend frontend;
  Console con;
};

inline RawKey key(uint8_t scanCode, bool extended = false) {
  return RawKey{scanCode, extended};
}

}  // namespace q2::testing
