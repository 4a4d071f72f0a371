// A game on a headless console, with probes that look at the screen while the code under test
// is waiting.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"

namespace q2::test {

class ProbeFrontend : public HeadlessFrontend {
 public:
  using HeadlessFrontend::HeadlessFrontend;

  // Runs `probe` once, at the first wait at or after `time`.
  void probeAt(double time, std::function<void()> probe) {
    probes_.push_back({time, std::move(probe)});
  }
  // Runs `watch` at every wait.
  void watch(std::function<void()> watch) { watch_ = std::move(watch); }

  bool wait(double deadline, std::vector<RawKey>& keys) override {
    for (auto& [time, probe] : probes_) {
      if (probe && now() >= time) std::exchange(probe, nullptr)();
    }
    if (watch_) watch_();
    return HeadlessFrontend::wait(deadline, keys);
  }

 private:
  std::vector<std::pair<double, std::function<void()>>> probes_;
  std::function<void()> watch_;
};

struct Rig {
  explicit Rig(Display display = Display::Ega, uint8_t lockFlags = 0)
      : fe(Script{}, HeadlessOptions{.lockFlags = lockFlags, .budget = 600}),
        con(fe, ConsoleOptions{.display = display, .fixedSeed = 7}),
        game(con) {}

  // The characters of screen row `r` as bytes.
  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= con.screen().columns(); ++c)
      s.push_back(static_cast<char>(con.screen().charAt(r, c)));
    return s;
  }
  // `length` characters of row `r` from column `col`.
  std::string text(int r, int col, int length) const {
    return row(r).substr(static_cast<size_t>(col - 1), static_cast<size_t>(length));
  }
  // Lets the console's clock run to `time`, delivering events as a round would.
  void runUntil(double time) {
    while (con.now() < time) {
      con.pollEvents();
      con.idle();
    }
  }

  ProbeFrontend fe;
  Console con;
  Game game;
};

inline std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace q2::test
