// Records the replay corpus again: `q2_record_corpus DIR` writes NAME.q2r for every game below.
// The screens and tables they must end with are then stored by the corpus test run with
// Q2_UPDATE_GOLDEN=1 (`make replays` does both).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "replays/recorded_game.h"

namespace {

using namespace q2;
using namespace q2::test;

struct CorpusGame {
  const char* name;
  Plan plan;
  ConsoleOptions options;
  HeadlessOptions headless;
  std::function<bool(AutoPlayer&, Phase)> onWait;
};

bool screenHas(AutoPlayer& p, const char* text) {
  return p.game().con.screen().textDump().find(text) != std::string::npos;
}

// Ends the run half a second after the screen `phase` first shows (and `text`, when given),
// with no more keys: the screen stays as it is.
std::function<bool(AutoPlayer&, Phase)> endShortlyAfter(Phase phase, const char* text = nullptr) {
  auto stopped = std::make_shared<bool>(false);
  return [=](AutoPlayer& p, Phase now) {
    if (!*stopped && now == phase && (!text || screenHas(p, text))) {
      *stopped = true;
      p.stopAt(p.seconds() + 0.5);
    }
    return *stopped;
  };
}

std::vector<CorpusGame> corpus() {
  std::vector<CorpusGame> games;
  {
    CorpusGame g{"one_player_hall_of_fame", {}, {}, {}, {}};
    g.plan.titleKeys = {"a"};
    g.plan.lines = {"1", "1", "2", "0", "y", "Ada"};
    g.plan.moveIntervalMs = 90;
    g.options.fixedSeed = 11;
    g.onWait = endShortlyAfter(Phase::HallOfFame, "Ada");
    games.push_back(g);
  }
  {
    CorpusGame g{"two_players_monsters", {}, {}, {}, {}};
    g.plan.lines = {"2", "3", "1", "6", "y"};
    g.plan.moveIntervalMs = 110;
    g.options.fixedSeed = 12;
    g.onWait = endShortlyAfter(Phase::PlayAgain);
    games.push_back(g);
  }
  {
    // No --seed: the game seeds itself from the clock, which the file holds.
    CorpusGame g{"hidden_maze_clock_seed", {}, {}, {}, {}};
    g.plan.lines = {"1", "2", "1", "0", "n"};
    g.plan.moveIntervalMs = 130;
    g.headless.clockAtStart = 13 * 3600 + 37 * 60;
    g.headless.lockFlags = kbflag::kNumLock;
    g.onWait = endShortlyAfter(Phase::PlayAgain);
    games.push_back(g);
  }
  {
    // Quit in the first maze, no more games, the table, the credits and the program's own end.
    CorpusGame g{"quit_to_credits", {}, {}, {}, {}};
    g.plan.lines = {"1", "4", "3", "2", "y"};
    g.plan.moveIntervalMs = 150;
    g.options.fixedSeed = 14;
    auto asked = std::make_shared<bool>(false);
    g.onWait = [asked](AutoPlayer& p, Phase phase) {
      if (phase == Phase::Round && !*asked && p.seconds() > 14) {
        *asked = true;
        p.press("q");
        return true;
      }
      if (phase == Phase::QuitAsked) {
        if (p.idleQueue()) p.press("y");
        return true;
      }
      return false;
    };
    games.push_back(g);
  }
  {
    CorpusGame g{"cga_round", {}, {}, {}, {}};
    g.plan.lines = {"1", "5", "1", "3", "y"};
    g.plan.moveIntervalMs = 200;
    g.options.fixedSeed = 15;
    g.options.display = Display::Cga;
    g.onWait = endShortlyAfter(Phase::PlayAgain);
    games.push_back(g);
  }
  return games;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: q2_record_corpus DIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  int status = 0;
  for (const CorpusGame& g : corpus()) {
    const std::string dir = freshTempDir(std::string("corpus_") + g.name);
    const RecordedGame game = recordGame(g.plan, g.options, g.headless, dir, g.onWait);
    std::filesystem::remove_all(dir);
    const auto path = out / (std::string(g.name) + ".q2r");
    std::ofstream(path, std::ios::binary) << game.bytes;
    std::cout << path.string() << ": " << game.bytes.size() << " bytes, " << game.seconds
              << " s, status " << game.status << "\n";
    if (game.status != 0) status = 1;
  }
  return status;
}
