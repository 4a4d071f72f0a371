// The state hash a replay takes every second and two machines playing one game exchange: its cost
// on the largest screen (a graphics mode's 64,000 pixels) with a full score table.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/state_hash.h"

namespace q2 {
namespace {

void BM_StateHash(benchmark::State& state) {
  HeadlessFrontend fe({}, {.endAfterScript = false});
  Console con(fe, {.fixedSeed = 3});
  con.setScreenMode(7);
  for (int i = 0; i < 200; ++i) con.drawLine(i, 0, 319 - i, 199, i % 16);
  std::string table;
  for (int k = 1; k <= 10; ++k) table += "\"Player-" + std::to_string(k) + "\",0,";
  con.wroteFile("SCORE.DAT", table);
  for (auto _ : state) benchmark::DoNotOptimize(hashState(con).combined());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 320 * 200);
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMicrosecond);

void BM_StateHashTextMode(benchmark::State& state) {
  HeadlessFrontend fe({}, {.endAfterScript = false});
  Console con(fe, {.fixedSeed = 3});
  for (int i = 0; i < 24; ++i) con.printText("Quorv-2 Hall of Fame Top 10 Scores", End::Newline);
  for (auto _ : state) benchmark::DoNotOptimize(hashState(con).combined());
}
BENCHMARK(BM_StateHashTextMode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace q2

BENCHMARK_MAIN();
