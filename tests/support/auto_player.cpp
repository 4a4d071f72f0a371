/*
 * Turns each wait of the running program into a look at the screen and, when due, some keys.
 * Control passes from wait to act, which takes the phase from recognize, checks and measures a new
 * maze once with mazeFaults and exitDistances, and then lets the onWait hook or answer choose
 * keys. Keys travel through now_, sent at once, or queue_, sent one per wait; answer is asked only
 * while queue_ is empty. The distances taken at the start of a round steer walk until the next
 * maze. Session joins player, console and game, and setGame must come before the player can act.
 */
#include "support/auto_player.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <queue>
#include <sstream>
#include <stdexcept>

#include "console/keys.h"
#include "maze/maze.h"
#include "shell/shell.h"

namespace q2::test {

namespace {

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// An unknown name throws, so a misspelt key in a plan is not silently skipped.
RawKey keyNamed(std::string_view name) {
  const auto key = keyFromName(name);
  if (!key) throw std::invalid_argument("unknown key '" + std::string(name) + "'");
  return *key;
}

// The side of the exit cell whose outer wall is open, in the order generation opens it.
int exitSide(const Game& g) {
  const MazeCell& c = g.maze(g.exitX, g.exitY);
  if (g.exitY == g.mazeHeight && c.down == 0) return kDown;
  if (g.exitY == 1 && c.up == 0) return kUp;
  if (g.exitX == g.mazeWidth && c.right == 0) return kRight;
  if (g.exitX == 1 && c.left == 0) return kLeft;
  return kNoDirection;
}

}  // namespace

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Other:
      return "other";
    case Phase::Title:
      return "title";
    case Phase::TitleQuit:
      return "title quit";
    case Phase::Prompt:
      return "prompt";
    case Phase::Round:
      return "round";
    case Phase::Paused:
      return "paused";
    case Phase::QuitAsked:
      return "quit asked";
    case Phase::Results:
      return "results";
    case Phase::PlayAgain:
      return "play again";
    case Phase::HallOfFame:
      return "hall of fame";
    case Phase::Credits:
      return "credits";
  }
  return "?";
}

std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= screen.columns(); ++col) {
    text.push_back(static_cast<char>(screen.charAt(row, col)));
  }
  return text;
}

// The first match wins, so the order counts. In mode 0 a visible cursor means Prompt whatever text
// is shown. The title and the credits share the text on row 25, and row 8 tells them apart. In
// other modes "Time left:" on row 1 is looked for first, and row 2 then separates a pause or quit
// question from play.
Phase recognize(const Screen& screen) {
  if (screen.mode() == 0) {
    if (screen.cursorVisible()) return Phase::Prompt;
    if (contains(rowText(screen, 25), "Press any key to continue")) {
      return contains(rowText(screen, 8), "The object is") ? Phase::Title : Phase::Credits;
    }
    if (contains(rowText(screen, 10), "Really quit? (Y/N)")) return Phase::TitleQuit;
    if (contains(rowText(screen, 3), "Hall of Fame")) return Phase::HallOfFame;
    return Phase::Other;
  }
  if (contains(rowText(screen, 1), "Time left:")) {
    const std::string second = rowText(screen, 2);
    if (contains(second, "* PAUSED *")) return Phase::Paused;
    if (contains(second, "Really quit? (Y/N)")) return Phase::QuitAsked;
    return Phase::Round;
  }
  if (contains(rowText(screen, 22), "Play again? (Y/N)")) return Phase::PlayAgain;
  if (contains(rowText(screen, 23), "<Press Spacebar for next maze>")) return Phase::Results;
  return Phase::Other;
}

std::vector<int> exitDistances(const Game& g) {
  const int w = g.mazeWidth;
  const int h = g.mazeHeight;
  // One spare row and column let the 1-based coordinates index directly: with w = 3, cell (2, 1)
  // is at 1 * 4 + 2 = 6. Entries for row 0 and column 0 exist but are no maze cells.
  std::vector<int> dist(static_cast<size_t>((w + 1) * (h + 1)), -1);
  if (!insideMaze(g, g.exitX, g.exitY)) return dist;
  std::queue<std::pair<int, int>> open;
  open.emplace(g.exitX, g.exitY);
  dist[static_cast<size_t>(g.exitY * (w + 1) + g.exitX)] = 0;
  // Breadth-first search outwards from the exit: cells leave the queue in order of distance, so
  // the first value a cell gets is its shortest, and the -1 test below keeps it from being
  // overwritten.
  while (!open.empty()) {
    const auto [x, y] = open.front();
    open.pop();
    const int here = dist[static_cast<size_t>(y * (w + 1) + x)];
    for (int d = kUp; d <= kRight; ++d) {
      if (!passageOpen(g, x, y, d)) continue;
      int dx = 0;
      int dy = 0;
      directionDelta(d, dx, dy);
      int& there = dist[static_cast<size_t>((y + dy) * (w + 1) + x + dx)];
      if (there != -1) continue;
      there = here + 1;
      open.emplace(x + dx, y + dy);
    }
  }
  return dist;
}

int nextStepToExit(const Game& g, const std::vector<int>& dist, int x, int y,
                   const std::vector<std::pair<int, int>>& avoid) {
  const int w = g.mazeWidth;
  if (x < 1 || y < 1 || x > w || y > g.mazeHeight) return kNoDirection;
  // Turns away distances measured for a maze of another size, and the empty vector held before any
  // maze was measured.
  if (dist.size() != static_cast<size_t>((w + 1) * (g.mazeHeight + 1))) return kNoDirection;
  const int here = dist[static_cast<size_t>(y * (w + 1) + x)];
  // On the exit cell the last step leads outside through the opening, and `avoid` is not
  // consulted.
  if (here == 0) return exitSide(g);
  for (int d = kUp; d <= kRight; ++d) {
    if (!passageOpen(g, x, y, d)) continue;
    int dx = 0;
    int dy = 0;
    directionDelta(d, dx, dy);
    // A shortest way drops by exactly one per step: from a cell at 7 only a neighbour at 6 will
    // do. An unreachable cell has -1 and would need a neighbour at -2, so it falls through to
    // kNoDirection.
    if (dist[static_cast<size_t>((y + dy) * (w + 1) + x + dx)] != here - 1) continue;
    for (const auto& cell : avoid) {
      // A blocked step ends the search even if another direction is equally short; the caller is
      // expected to try again later.
      if (cell.first == x + dx && cell.second == y + dy) return kNoDirection;
    }
    return d;
  }
  return kNoDirection;
}

std::vector<int> wayOut(const Game& g) {
  const std::vector<int> dist = exitDistances(g);
  std::vector<int> steps;
  int x = g.entranceX;
  int y = g.entranceY;
  // Each step lowers the distance by one until the exit cell, whose step leaves the maze and ends
  // the loop. A way that breaks off gives an empty result, not a partial one.
  while (insideMaze(g, x, y)) {
    const int d = nextStepToExit(g, dist, x, y);
    if (d == kNoDirection) return {};
    steps.push_back(d);
    int dx = 0;
    int dy = 0;
    directionDelta(d, dx, dy);
    x += dx;
    y += dy;
  }
  return steps;
}

// Gathers every kind of fault into one text instead of stopping at the first. It goes from single
// cells to outer openings, then reachability, then the recorded main path, which is replayed
// against the actual walls.
std::string mazeFaults(const Game& g) {
  std::ostringstream out;
  const int w = g.mazeWidth;
  const int h = g.mazeHeight;
  auto cellName = [](int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  if (g.maze.width() != w || g.maze.height() != h) out << "grid is not " << w << " x " << h << "; ";

  for (int y = 0; y <= h; ++y) {
    for (int x = 0; x <= w; ++x) {
      const MazeCell& c = g.maze(x, y);
      if (x == 0 || y == 0) {
        if (c.up || c.down || c.left || c.right)
          out << "outside cell " << cellName(x, y) << " set; ";
        continue;
      }
      for (const int16_t v : {c.up, c.down, c.left, c.right}) {
        if (v != 0 && v != 1) out << "cell " << cellName(x, y) << " holds " << v << "; ";
      }
      if (countWalls(g, x, y) > 3) out << "cell " << cellName(x, y) << " is untouched; ";
      // A wall between two cells is stored in both, so the copies must agree. Looking only right
      // and down visits each inner wall once.
      if (x < w && c.right != g.maze(x + 1, y).left) {
        out << "wall right of " << cellName(x, y) << " differs on its two sides; ";
      }
      if (y < h && c.down != g.maze(x, y + 1).up) {
        out << "wall below " << cellName(x, y) << " differs on its two sides; ";
      }
    }
  }

  std::vector<std::string> openings;
  for (int x = 1; x <= w; ++x) {
    if (g.maze(x, 1).up == 0) openings.push_back(cellName(x, 1) + " up");
    if (g.maze(x, h).down == 0) openings.push_back(cellName(x, h) + " down");
  }
  for (int y = 1; y <= h; ++y) {
    if (g.maze(1, y).left == 0) openings.push_back(cellName(1, y) + " left");
    if (g.maze(w, y).right == 0) openings.push_back(cellName(w, y) + " right");
  }
  // Counts the open outer walls of one cell. A corner has two: (1, 1) open both up and left gives
  // 2.
  auto openOuter = [&](int x, int y) {
    const MazeCell& c = g.maze(x, y);
    return (y == 1 && c.up == 0) + (y == h && c.down == 0) + (x == 1 && c.left == 0) +
           (x == w && c.right == 0);
  };
  // Two openings in total are not enough: one must belong to the entrance and one to the exit.
  // Requiring exactly 1 from each cell rejects a corner that holds both, and the last test rejects
  // one cell serving as entrance and exit.
  if (openings.size() != 2 || openOuter(g.entranceX, g.entranceY) != 1 ||
      openOuter(g.exitX, g.exitY) != 1 || (g.entranceX == g.exitX && g.entranceY == g.exitY)) {
    out << "outer openings:";
    for (const auto& o : openings) out << ' ' << o;
    out << " (entrance " << cellName(g.entranceX, g.entranceY) << ", exit "
        << cellName(g.exitX, g.exitY) << "); ";
  }

  std::vector<char> seen(static_cast<size_t>((w + 1) * (h + 1)), 0);
  std::queue<std::pair<int, int>> open;
  int reached = 0;
  if (insideMaze(g, g.entranceX, g.entranceY)) {
    open.emplace(g.entranceX, g.entranceY);
    seen[static_cast<size_t>(g.entranceY * (w + 1) + g.entranceX)] = 1;
  }
  // Flood fill from the entrance. Cells are marked when queued, not when taken out, so none is
  // counted twice, and a fully connected 10 x 5 maze gives 50.
  while (!open.empty()) {
    const auto [x, y] = open.front();
    open.pop();
    ++reached;
    for (int d = kUp; d <= kRight; ++d) {
      if (!passageOpen(g, x, y, d)) continue;
      int dx = 0;
      int dy = 0;
      directionDelta(d, dx, dy);
      const auto at = static_cast<size_t>((y + dy) * (w + 1) + x + dx);
      if (seen[at]) continue;
      seen[at] = 1;
      open.emplace(x + dx, y + dy);
    }
  }
  if (reached != w * h) out << reached << " of " << w * h << " cells reachable; ";

  const PathRun& bottom = g.pathStack[1];
  if (bottom.x || bottom.y || bottom.dir || bottom.length) out << "bottom path record not zero; ";
  if (g.pathTop < 2 || g.pathTop > 10 * g.minPathLength) out << "pathTop " << g.pathTop << "; ";
  int cx = g.entranceX;
  int cy = g.entranceY;
  int cells = 0;
  // Record 1 is the zero one checked above, so the path starts at 2. Each record must begin where
  // the one before ended: a run from (2, 3) going right with length 4 has to be followed by one
  // starting at (6, 3).
  for (int i = 2; i <= g.pathTop && i <= g.pathStack.hi(); ++i) {
    const PathRun& run = g.pathStack[i];
    if (run.x != cx || run.y != cy) {
      out << "path record " << i << " starts at " << cellName(run.x, run.y) << ", not "
          << cellName(cx, cy) << "; ";
      break;
    }
    int dx = 0;
    int dy = 0;
    directionDelta(run.dir, dx, dy);
    for (int k = 0; k < run.length; ++k) {
      if (!passageOpen(g, cx, cy, run.dir)) {
        out << "path record " << i << " runs into a wall at " << cellName(cx, cy) << "; ";
        break;
      }
      cx += dx;
      cy += dy;
    }
    cells += run.length;
  }
  if (cx != g.exitX || cy != g.exitY) {
    out << "path ends at " << cellName(cx, cy) << ", exit is " << cellName(g.exitX, g.exitY)
        << "; ";
  }
  if (cells < g.minPathLength) out << "main path of " << cells << " cells; ";
  return out.str();
}

AutoPlayer::AutoPlayer(Plan plan, HeadlessOptions options)
    : HeadlessFrontend({},
                       [&] {
                         // Changed inside the argument because the base class is built before the
                         // constructor body runs. The caller's own setting is overridden.
                         options.endAfterScript = false;
                         return options;
                       }()),
      plan_(std::move(plan)) {
  setBudget(plan_.timeCap);
}

void AutoPlayer::press(std::string_view name) {
  queue_.push_back(keyNamed(name));
}

// Characters before one that has no key are already queued when this throws.
void AutoPlayer::type(std::string_view text) {
  for (const char c : text) {
    const auto key = keyForChar(c);
    if (!key) throw std::invalid_argument("cannot type '" + std::string(1, c) + "'");
    queue_.push_back(*key);
  }
}

void AutoPlayer::pressNow(const RawKey& key) {
  now_.push_back(key);
}

// Takes the latest end of all tones, not the end of the last in the list; 0 when there are none.
double AutoPlayer::lastToneEnd() const {
  double end = 0;
  for (const Tone& tone : tones()) end = std::max(end, tone.start + tone.duration);
  return end;
}

// The base class waits first, so the player acts on the state after the wait. Without a game, or
// once the base says to stop, no keys are added.
bool AutoPlayer::wait(double deadline, std::vector<RawKey>& keys) {
  const bool goOn = HeadlessFrontend::wait(deadline, keys);
  if (goOn && game_) act(keys);
  return goOn;
}

void AutoPlayer::act(std::vector<RawKey>& keys) {
  const double t = now();
  previous_ = phase_;
  const Screen& screen = game_->con.screen();
  // The rows are read again only after a change. The cursor is compared on its own because it
  // decides between Prompt and the other text screens.
  if (screen.version() != screenVersion_ || screen.cursorVisible() != cursorSeen_) {
    screenVersion_ = screen.version();
    cursorSeen_ = screen.cursorVisible();
    phase_ = recognize(screen);
  }
  if (phase_ != previous_) phaseSince_ = t;
  // Coming back from a pause or a quit question continues the same maze, so it must not count as a
  // new round or repeat the checks.
  if (phase_ == Phase::Round && previous_ != Phase::Round && previous_ != Phase::Paused &&
      previous_ != Phase::QuitAsked) {
    ++roundsStarted_;
    const std::string faults = mazeFaults(*game_);
    if (!faults.empty()) {
      faults_.push_back("maze " + std::to_string(roundsStarted_) + ": " + faults);
    }
    nextMove_ = t + plan_.moveIntervalMs / 1000.0;
    distances_ = exitDistances(*game_);
    // Comes after the checks above have read the grid, so that the test at the end of the round
    // speaks of play alone.
    game_->maze.takeFault();
    inRound_ = true;
    if (onRoundStart) onRoundStart(*this);
  }
  // inRound_ limits this to once per maze, at whichever of the two screens is seen first.
  if (inRound_ && (phase_ == Phase::Results || phase_ == Phase::PlayAgain)) {
    inRound_ = false;
    if (game_->maze.faulted()) {
      faults_.push_back("maze " + std::to_string(roundsStarted_) +
                        ": the round touched the grid outside the maze");
    }
  }
  // Called before sent_ is cleared, since the hook reads there what was sent at the previous wait.
  const bool takenOver = onWait && onWait(*this, phase_);
  sent_ = {};
  // A started answer is finished before another is chosen: "Auto" and Enter take five waits, and
  // without the queue test the prompt would be answered again in between.
  if (!takenOver && queue_.empty()) answer(phase_);
  keys.insert(keys.end(), now_.begin(), now_.end());
  now_.clear();
  if (!queue_.empty()) {
    keys.push_back(queue_.front());
    queue_.pop_front();
  }
}

void AutoPlayer::answer(Phase phase) {
  const double t = now();
  switch (phase) {
    case Phase::Title:
    case Phase::TitleQuit:
      // Both phases draw on the same list and index, so titleKeys must hold the keys in the order
      // the two screens appear.
      if (titleIndex_ < plan_.titleKeys.size()) {
        press(plan_.titleKeys[titleIndex_++]);
      } else {
        press(phase == Phase::Title ? "enter" : "n");
      }
      break;
    // Each prompt uses up one entry of `lines`, whatever it asks. After that only the name entry,
    // known by row 22, gets defaultName; other prompts get a bare Enter.
    case Phase::Prompt: {
      std::string line;
      if (lineIndex_ < plan_.lines.size()) {
        line = plan_.lines[lineIndex_++];
      } else if (contains(rowText(game_->con.screen(), 22), "Enter Your Name")) {
        line = plan_.defaultName;
      }
      type(line);
      press("enter");
      break;
    }
    case Phase::Round:
      if (walking) walk();
      break;
    case Phase::Paused:
      if (t - phaseSince_ >= plan_.pauseSeconds) press("space");
      break;
    case Phase::QuitAsked:
      press("n");
      break;
    case Phase::Results:
      press("space");
      break;
    case Phase::PlayAgain:
      press(playAgainIndex_ < plan_.playAgain.size() ? plan_.playAgain[playAgainIndex_++]
                                                     : std::string("n"));
      break;
    case Phase::HallOfFame:
      // A foreground tune may still hold the program; a key pressed then would be typed later.
      if (t > lastToneEnd() + 0.05) press("enter");
      break;
    case Phase::Credits:
      press("enter");
      break;
    case Phase::Other:
      break;
  }
}

void AutoPlayer::walk() {
  Game& g = *game_;
  const double t = now();
  // Limits the pace: with an interval of 4 ms, a step at 1.000 s allows the next from 1.004 s,
  // however many waits fall between.
  if (t < nextMove_) return;
  nextMove_ = t + plan_.moveIntervalMs / 1000.0;
  std::vector<std::pair<int, int>> avoid;
  for (int m = 1; m <= g.monsterCount && m <= g.monsters.hi(); ++m) {
    if (g.monsters[m].active) avoid.emplace_back(g.monsters[m].x, g.monsters[m].y);
  }
  // Indexed by direction, so the order must follow kUp to kRight; slot 0 stands for no direction
  // and is not pressed.
  static constexpr std::array<const char*, 5> kPlayer1{"", "up", "down", "left", "right"};
  static constexpr std::array<const char*, 5> kPlayer2{"", "e", "d", "s", "f"};
  for (int p = 1; p <= g.numPlayers && p <= walkers; ++p) {
    const Player& pl = g.player[static_cast<size_t>(p)];
    if (pl.finished || pl.caught) continue;
    const int d = nextStepToExit(g, distances_, pl.x, pl.y, avoid);
    // With a monster on the next cell the player stands still and tries again after the next
    // interval.
    if (d == kNoDirection) continue;
    sent_[static_cast<size_t>(p)] = d;
    // Uses now_ rather than the queue so that both players' steps go out at the same wait.
    pressNow(
        keyNamed(p == 1 ? kPlayer1[static_cast<size_t>(d)] : kPlayer2[static_cast<size_t>(d)]));
  }
}

// Members are built in declaration order: the console needs the player and the game needs the
// console. The player gets the game last and stays passive until then.
Session::Session(Plan plan, ConsoleOptions options, HeadlessOptions headless)
    : player(std::move(plan), headless), con(player, options), game(con) {
  player.setGame(&game);
}

// In both failure cases status keeps its earlier value, -1 on a first run, and `stuck` names the
// last phase seen.
bool Session::run() {
  try {
    status = runProgram(game);
    return true;
  } catch (const OverBudget& e) {
    stuck = std::string("stuck at ") + phaseName(player.phase()) + ", " + e.what();
    return false;
  } catch (const QuitRequest&) {
    stuck = std::string("stopped at ") + phaseName(player.phase());
    return false;
  }
}

std::string freshTempDir(std::string_view name) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side apart. Within one process, asking for
  // the same name again wipes the earlier directory.
  const fs::path dir =
      fs::temp_directory_path() / ("q2_" + std::string(name) + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

}  // namespace q2::test
