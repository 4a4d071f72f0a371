// Maze generation speed (no pacing, no hold) and, with the carving paced as players see it, how
// long a main path takes on the game's clock and how often an attempt runs into the time limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "maze/maze.h"

namespace {

using namespace q2;

HeadlessOptions openEnded() {
  HeadlessOptions o;
  o.endAfterScript = false;
  return o;
}

void useDifficulty(Game& game, int d) {
  const DifficultyRow& r = difficultyTable[static_cast<size_t>(d - 1)];
  game.difficulty = static_cast<int16_t>(d);
  game.mazeWidth = r.mazeWidth;
  game.mazeHeight = r.mazeHeight;
  game.minPathLength = r.minPathLength;
  game.maxRunLength = r.maxRunLength;
  game.mazeOriginX = static_cast<int16_t>(151 - 4 * r.mazeWidth);
  game.mazeOriginY = static_cast<int16_t>(91 - 4 * r.mazeHeight);
}

// One attempt as generation makes it, without the screen clear; true when the path got done.
bool attempt(Game& game) {
  resetMaze(game);
  game.pathTop = 1;
  pickEntrance(game);
  game.pathStack.create(1, 10 * game.minPathLength);
  return buildMainPath(game) != kFalse;
}

void BM_Maze(benchmark::State& state) {
  HeadlessFrontend fe(Script{}, openEnded());
  Console con(fe);
  con.setScreenMode(7);
  Game game(con);
  game.paceCarving = false;
  useDifficulty(game, static_cast<int>(state.range(0)));
  con.randomize(1);
  int64_t attempts = 0;
  for (auto _ : state) {
    do {
      ++attempts;
    } while (!attempt(game));
    addBranches(game);
    benchmark::DoNotOptimize(game.pathTop);
  }
  state.counters["attempts_per_maze"] =
      static_cast<double>(attempts) / static_cast<double>(state.iterations());
  state.counters["mazes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Maze)->DenseRange(1, 9);

// Virtual time, so the figures are the same on every machine.
void BM_PacedMainPath(benchmark::State& state) {
  constexpr int kSeeds = 300;
  std::vector<double> pathSeconds;
  int attempts = 0;
  int timedOut = 0;
  for (auto _ : state) {
    for (int seed = 1; seed <= kSeeds; ++seed) {
      HeadlessFrontend fe(Script{}, openEnded());
      Console con(fe);
      con.setScreenMode(7);
      Game game(con);
      game.paceCarving = true;
      useDifficulty(game, static_cast<int>(state.range(0)));
      con.randomize(seed);
      const double start = con.now();
      for (;;) {
        ++attempts;
        const double attemptStart = con.now();
        if (attempt(game)) break;
        if (con.now() - attemptStart > 8.0) ++timedOut;
      }
      pathSeconds.push_back(con.now() - start);
    }
  }
  std::sort(pathSeconds.begin(), pathSeconds.end());
  const auto at = [&](double q) {
    return pathSeconds[static_cast<size_t>(q * static_cast<double>(pathSeconds.size() - 1))];
  };
  state.counters["median_s"] = at(0.5);
  state.counters["p90_s"] = at(0.9);
  state.counters["max_s"] = pathSeconds.back();
  state.counters["attempts"] = attempts;
  state.counters["timed_out"] = timedOut;
}
BENCHMARK(BM_PacedMainPath)->DenseRange(1, 9)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
