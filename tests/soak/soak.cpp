// The soak: many complete runs of the program with random settings and a monkey at the keyboard
// that pauses, quits, types junk and presses random keys, and otherwise lets the automatic player
// finish mazes. A run fails on a crash (the sanitizers), a hang (the virtual-time cap), an exit
// status other than 0 (1 for the refusal without graphics), or a maze that breaks its rules.
//
//   q2_soak [--games N] [--first SEED] [--verbose]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/auto_player.h"

namespace {

using q2::test::AutoPlayer;
using q2::test::Phase;
using q2::test::Plan;
using q2::test::Session;

// Seeds that once failed; they are played first on every run.
const std::vector<uint32_t> kRegressionSeeds = {};

// Keys with a meaning in the game are mixed in on purpose, so a random press can also pause, quit
// or confirm.
const std::vector<std::string> kJunkKeys = {
    "a",     "q",     "p",         "y",       "n",      "e",     "s",        "d",       "f",
    "space", "enter", "backspace", "escape",  "tab",    "up",    "down",     "left",    "right",
    "kp8",   "kp2",   "kp4",       "kp6",     "f1",     "f10",   "capslock", "numlock", "1",
    ",",     "\"",    "shift+q",   "shift+p", "ctrl+c", "alt+x", "shift+e",  "0",       "-"};

// Whether a line is refused depends on the question: "3" is no number of players but a good
// difficulty.
const std::vector<std::string> kJunkLines = {
    "x",       "3",   "12", "0",     "00",  "-1", "100", "21",   "YES",
    ",",       "a,b", "\"", "\"2\"", " 2 ", ".6", "1e1", "&H10", "99999999999999999999",
    "       ", "2,"};

// Makes the random choices of one run. They all draw from one generator, so a seed repeats its run
// only while the draws keep their number and order; adding one anywhere changes what the old seeds
// play.
struct Monkey {
  std::mt19937 rng;
  int64_t keysPressed = 0;

  explicit Monkey(uint32_t seed) : rng(seed) {}
  // Gives 0 to n - 1; n must be at least 1, so pick needs a list that is not empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  const std::string& pick(const std::vector<std::string>& from) {
    return from[static_cast<size_t>(below(static_cast<int>(from.size())))];
  }

  // Both ends are included. An empty answer, 15 times in 100, takes the dialog's default.
  std::string numberAnswer(int lo, int hi) {
    if (chance(0.15)) return "";
    return std::to_string(lo + below(hi - lo + 1));
  }

  // The five settings answers of one game, with junk tried first now and then.
  void settings(std::vector<std::string>& lines) {
    // The elements of a braced list are evaluated from left to right, which keeps the order of the
    // draws fixed. Most games get one or two mazes, so that runs stay short.
    const std::string valid[5] = {numberAnswer(1, 2), numberAnswer(1, 9),
                                  chance(0.8) ? numberAnswer(1, 2) : numberAnswer(3, 4),
                                  chance(0.3) ? "0" : numberAnswer(0, 20),
                                  chance(0.5) ? (chance(0.5) ? "y" : "n") : ""};
    // Several junk lines can come before one answer, as the chance is drawn again after each.
    for (const std::string& answer : valid) {
      while (chance(0.15)) lines.push_back(pick(kJunkLines));
      lines.push_back(answer);
    }
  }

  Plan plan() {
    Plan plan;
    plan.moveIntervalMs = 2 + below(8);
    if (chance(0.05)) plan.titleKeys = {"q", chance(0.5) ? "y" : "n"};
    settings(plan.lines);
    // The first failed draw ends the loop, so a run has at most four games, and a fourth only 8
    // times in 1000. Each replay adds its own five answers to the same list, in the order the
    // dialogs will ask for them.
    for (int game = 0; game < 3 && chance(0.2); ++game) {
      plan.playAgain.push_back(chance(0.5) ? "y" : "shift+y");
      settings(plan.lines);
    }
    if (chance(0.5))
      plan.defaultName = chance(0.5) ? "A \"quoted\" name, too long for its row" : "Z";
    // In virtual seconds; a run that has not ended by then is reported as a hang.
    plan.timeCap = 3600;
    return plan;
  }

  // Returns true when it took the wait over.
  bool act(AutoPlayer& player, Phase phase) {
    // Tested before any draw, so waits that are left alone use up no random numbers.
    if (!player.idleQueue()) return false;
    switch (phase) {
      // The chances are per wait and a round has a great many waits, so they are tiny. Each is
      // drawn only if the one before it failed.
      case Phase::Round:
        if (chance(0.0004)) {
          player.press("p");
          return true;
        }
        if (chance(0.0002)) {
          player.press("q");
          return true;
        }
        if (chance(0.002)) {
          player.press(pick(kJunkKeys));
          ++keysPressed;
          return true;
        }
        return false;
      // The wait is taken over even when no key is pressed, so the automatic player cannot end the
      // pause or answer the question. At one chance in 100 it lasts about 100 waits on average.
      case Phase::Paused:
      case Phase::QuitAsked:
        if (chance(0.01)) {
          player.press(phase == Phase::QuitAsked && chance(0.3) ? "y" : pick(kJunkKeys));
          return true;
        }
        return true;
      case Phase::Results:
      case Phase::PlayAgain:
      case Phase::Title:
      case Phase::Credits:
      case Phase::HallOfFame:
        if (chance(0.3)) {
          player.press(pick(kJunkKeys));
          ++keysPressed;
          return true;
        }
        return false;
      // Half the junk is submitted with Enter; the rest gets a Backspace and stays unsubmitted.
      case Phase::Prompt:
        if (chance(0.05)) {
          player.type(pick(kJunkLines));
          player.press(chance(0.5) ? "backspace" : "enter");
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

// The result of one run. ok only ever goes from true to false, and why collects the reasons.
struct Outcome {
  bool ok = true;
  std::string why;
  int mazes = 0;
  double virtualSeconds = 0;
};

Outcome playOne(uint32_t seed, const std::string& dir) {
  Monkey monkey(seed);
  q2::ConsoleOptions options;
  options.fixedSeed = seed;
  // Of 20 values, 0 means no graphics, 1 to 3 CGA and the other 16 EGA, so about one run in 20
  // tests the refusal.
  const int display = monkey.below(20);
  options.display = display == 0  ? q2::Display::None
                    : display < 4 ? q2::Display::Cga
                                  : q2::Display::Ega;
  options.mute = monkey.chance(0.2);
  q2::HeadlessOptions headless;
  // Puts a number from 0 to 7 into bits 4 to 6, so every combination of those three flags occurs:
  // 5 gives 0x50.
  headless.lockFlags = static_cast<uint8_t>(monkey.below(8) << 4);
  // Now and then a start just before midnight, so that waits and limits span it.
  headless.clockAtStart = monkey.chance(0.1) ? 86400.0 - 1 - monkey.below(30) : 3600.0 * 9;

  // The plan is drawn here, after the display, sound, flags and clock, and that order is part of
  // what a seed stands for.
  Session session(monkey.plan(), options, headless);
  // All runs share this file, so whatever one leaves in it is there for the next.
  session.game.scoreFile = dir + "/SCORE.DAT";
  session.game.paceCarving = monkey.chance(0.3);
  session.player.walking = true;
  // Both callbacks refer to the local monkey, which is declared before the session and so outlives
  // it.
  session.player.onRoundStart = [&](AutoPlayer& p) {
    // Some mazes are left to time out or half walked.
    p.walking = !monkey.chance(0.05);
    p.walkers = monkey.chance(0.1) ? 1 : 2;
  };
  session.player.onWait = [&](AutoPlayer& p, Phase phase) { return monkey.act(p, phase); };

  Outcome outcome;
  const bool ended = session.run();
  outcome.mazes = session.player.roundsStarted();
  outcome.virtualSeconds = session.player.seconds();
  // The exit status is judged only for a run that ended; one stopped by the cap has its own
  // reason.
  if (!ended) {
    outcome.ok = false;
    outcome.why = "no end within the time cap: " + session.stuck;
  } else if (session.status != (options.display == q2::Display::None ? 1 : 0)) {
    // Without graphics the program refuses to run, and says so in its status.
    outcome.ok = false;
    outcome.why = "exit status " + std::to_string(session.status);
  }
  // Maze faults count even if the run ended well, and are added to a reason already found.
  for (const std::string& fault : session.player.mazeFaultLog()) {
    outcome.ok = false;
    outcome.why += (outcome.why.empty() ? "" : "; ") + fault;
  }
  // Compared only after a normal end with graphics; in the other cases the flags are not judged.
  if (session.con.keyboardFlags() != headless.lockFlags && ended && session.status == 0 &&
      options.display != q2::Display::None) {
    outcome.ok = false;
    outcome.why += " keyboard flags not restored";
  }
  return outcome;
}

}  // namespace

// Returns 0 when all runs passed, 1 when at least one failed and 2 for a wrong command line.
int main(int argc, char** argv) {
  int games = 1000;
  uint32_t first = 1;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails this test and ends at the usage message. A
    // value that is not a number reads as 0.
    if (arg == "--games" && i + 1 < argc) {
      games = std::atoi(argv[++i]);
    } else if (arg == "--first" && i + 1 < argc) {
      first = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: q2_soak [--games N] [--first SEED] [--verbose]\n");
      return 2;
    }
  }
  const std::string dir = q2::test::freshTempDir("soak");
  std::vector<uint32_t> seeds = kRegressionSeeds;
  // Seeds follow one another: --first 500 --games 3 plays 500, 501 and 502. Past the largest
  // 32-bit value they wrap to 0.
  for (int i = 0; i < games; ++i) seeds.push_back(first + static_cast<uint32_t>(i));

  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  int mazes = 0;
  double virtualSeconds = 0;
  for (const uint32_t seed : seeds) {
    const Outcome outcome = playOne(seed, dir);
    mazes += outcome.mazes;
    virtualSeconds += outcome.virtualSeconds;
    if (!outcome.ok) {
      ++failures;
      std::printf("FAIL seed %u: %s\n", seed, outcome.why.c_str());
    } else if (verbose) {
      std::printf("seed %u: %d mazes, %.1f virtual s\n", seed, outcome.mazes,
                  outcome.virtualSeconds);
    }
    // Flushed after each run, so the lines printed so far survive if a later run crashes the
    // process.
    std::fflush(stdout);
  }
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu runs, %d mazes, %.0f virtual s in %.1f s: %d failed\n", seeds.size(), mazes,
              virtualSeconds, real, failures);
  return failures == 0 ? 0 : 1;
}
