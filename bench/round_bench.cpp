// The cost of a busy round, headless: two players, 20 monsters, difficulty 9. Reports real time
// per virtual second of play, passes of the round loop per virtual second, and how often the
// monsters stepped and the countdown moved. Monster steps come on whole clock ticks (18.2 a
// second), so an interval of 0.2 s shows as four ticks, about 0.22 s.
#include <benchmark/benchmark.h>

#include <chrono>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"
#include "maze/maze.h"
#include "round/round.h"
#include "shell/shell.h"

namespace q2 {
namespace {

// Watches the round between its passes: every wait step is one pass of the loop.
class PassCounter : public HeadlessFrontend {
 public:
  const Game* game = nullptr;
  int64_t passes = 0;
  int64_t monsterSteps = 0;
  int64_t ticks = 0;
  bool wait(double deadline, std::vector<RawKey>& keys) override {
    if (game) {
      ++passes;
      if (game->lastMonsterStep != lastStep_) ++monsterSteps;
      if (game->timeLeft != lastTimeLeft_) ++ticks;
      lastStep_ = game->lastMonsterStep;
      lastTimeLeft_ = game->timeLeft;
    }
    return HeadlessFrontend::wait(deadline, keys);
  }

 private:
  float lastStep_ = 0;
  int16_t lastTimeLeft_ = 0;
};

void BM_BusyRound(benchmark::State& state) {
  constexpr double kPlaySeconds = 10;
  double virtualSeconds = 0;
  double realSeconds = 0;
  int64_t passes = 0, steps = 0, ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PassCounter fe;
    Console con(fe, ConsoleOptions{Display::Ega, 11, true});
    Game game(con);
    game.numPlayers = 2;
    game.difficulty = 9;
    game.numMonsters = 20;
    game.paceCarving = false;
    setUpGame(game);
    con.setScreenMode(game.screenMode);
    con.setColor(game.backgroundColor, 1);
    con.clearScreen();
    generateMaze(game);
    const double start = con.now();
    fe.stopAt(start + kPlaySeconds);
    fe.game = &game;
    state.ResumeTiming();
    const auto began = std::chrono::steady_clock::now();
    try {
      playRound(game);
    } catch (const QuitRequest&) {
    }
    realSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.PauseTiming();
    virtualSeconds += con.now() - start;
    passes += fe.passes;
    steps += fe.monsterSteps;
    ticks += fe.ticks;
    state.ResumeTiming();
  }
  state.counters["passes_per_virtual_s"] = static_cast<double>(passes) / virtualSeconds;
  state.counters["monster_step_interval_s"] = virtualSeconds / static_cast<double>(steps);
  state.counters["tick_interval_s"] = virtualSeconds / static_cast<double>(ticks);
  state.counters["real_ms_per_virtual_s"] = 1000 * realSeconds / virtualSeconds;
}
BENCHMARK(BM_BusyRound)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace q2

BENCHMARK_MAIN();
