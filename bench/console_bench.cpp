// Headless throughput (virtual seconds per real second) and the cost of one frame on its way to
// the window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"
#include "shell/shell.h"
#ifdef Q2_HAVE_SDL
#include "console/sdl/sdl_frontend.h"
#endif

namespace q2 {
namespace {

// A console waiting for a key that never comes, for 60 virtual seconds.
void BM_HeadlessIdle(benchmark::State& state) {
  constexpr double kSeconds = 60;
  for (auto _ : state) {
    HeadlessFrontend fe({}, {.endAfterScript = false});
    Console con(fe);
    while (con.now() < kSeconds) benchmark::DoNotOptimize(con.readKey());
  }
  state.counters["virtual_x_real"] = benchmark::Counter(
      kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessIdle)->Unit(benchmark::kMillisecond);

// The real program for 20 virtual seconds: the title screen, the settings dialog with its
// answers, then the first maze being generated and played (hidden, with monsters).
void BM_HeadlessTitleAndDialog(benchmark::State& state) {
  constexpr double kSeconds = 20;
  Script script;
  std::string error;
  const bool parsed = Script::parse(
      "1 key space\n"
      "+1 type 2\n+0.2 key enter\n"
      "+1 type 5\n+0.2 key enter\n"
      "+1 type 3\n+0.2 key enter\n"
      "+1 type 2\n+0.2 key enter\n"
      "+1 type n\n+0.2 key enter\n",
      script, error);
  if (!parsed) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    HeadlessFrontend fe(script, {.endAfterScript = false});
    fe.stopAt(kSeconds);
    Console con(fe, {.fixedSeed = 1});
    Game game(con);
    game.scoreFile = "/nonexistent/q2-bench-score.dat";
    try {
      runProgram(game);
    } catch (const QuitRequest&) {
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["virtual_x_real"] = benchmark::Counter(
      kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessTitleAndDialog)->Unit(benchmark::kMillisecond);

// Screen::render of a full text screen (mode 0) and of a graphics screen (mode 7).
void BM_RenderFrame(benchmark::State& state) {
  Screen screen;
  const int mode = static_cast<int>(state.range(0));
  screen.setMode(mode);
  for (int row = 1; row <= 24; ++row) {
    screen.locate(row, 1);
    screen.print(std::string(mode == 0 ? 80 : 40, static_cast<char>('A' + row)), End::Stay);
  }
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  for (auto _ : state) {
    screen.render(pixels, width, height, true);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

#ifdef Q2_HAVE_SDL
// One presented frame: texture update, scaling and present, on SDL's software renderer.
void BM_SdlPresent(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::unique_ptr<SdlFrontend> fe;
  SdlOptions options;
  options.mute = true;
  options.scale = 2;
  try {
    fe = std::make_unique<SdlFrontend>(options);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = width == 640 ? 400 : 200;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  uint32_t shade = 0;
  for (auto _ : state) {
    pixels[shade % pixels.size()] = 0xFF000000u | (shade & 0xFFFFFF);
    ++shade;
    fe->present({width, height, pixels.data()});
  }
}
BENCHMARK(BM_SdlPresent)->Arg(640)->Arg(320)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace q2

BENCHMARK_MAIN();
