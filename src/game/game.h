// The state of a run of the game, in one place: what the game's procedures share. Names follow
// the game's own vocabulary so that every procedure reads like its description. Integers are
// 16-bit where the value is printed, stored or compared as such; truth values are 0 and -1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace q2 {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

// Direction codes; wherever directions are enumerated the order is up, down, left, right.
enum : int16_t { kNoDirection = 0, kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };

struct GameSettings {
  int16_t numPlayers = 1;     // 1-2
  int16_t difficulty = 1;     // 1-9
  int16_t numMazes = 1;       // 1-99
  int16_t numMonsters = 0;    // 0-20
  int16_t visibleMazes = -1;  // -1 visible, 0 hidden
};

// The difficulty table: row d serves difficulty d.
struct DifficultyRow {
  int16_t mazeWidth;
  int16_t mazeHeight;
  int16_t minPathLength;
  int16_t maxRunLength;
};

inline constexpr std::array<DifficultyRow, 9> difficultyTable{{
    {20, 20, 30, 3},
    {22, 20, 35, 3},
    {25, 20, 40, 3},
    {26, 20, 45, 4},
    {30, 20, 50, 5},
    {32, 20, 55, 6},
    {34, 20, 60, 7},
    {35, 20, 60, 6},
    {36, 20, 60, 5},
}};

struct ColorScheme {
  int16_t wallColor = 7;
  int16_t backgroundColor = 1;
  int16_t monsterColor = 12;
};

struct Player {
  int16_t x = 0;
  int16_t y = 0;
  int16_t color = 0;
  int16_t caught = 0;
  int16_t finishTime = 0;
  int16_t finished = 0;
  int32_t score = 0;
};

struct MazeCell {
  int16_t up = 0;
  int16_t down = 0;
  int16_t left = 0;
  int16_t right = 0;
};

struct PathRun {
  int16_t x = 0;
  int16_t y = 0;
  int16_t dir = 0;
  int16_t length = 0;
  int16_t blockedUp = 0;
  int16_t blockedDown = 0;
  int16_t blockedLeft = 0;
  int16_t blockedRight = 0;
};

struct Monster {
  int16_t x = 0;
  int16_t y = 0;
  int16_t direction = 0;
  int16_t active = 0;
};

struct HallOfFameEntry {
  std::string name;
  int16_t score = 0;
};

// An array with the index range lo..hi whose every access is checked: an index outside the
// range reads and writes a scratch element (reset to zero at each such access) and records a
// fault instead of touching memory it does not own. Maze generation turns faults into
// `generationFailed`.
template <typename T>
class CheckedArray {
 public:
  CheckedArray() = default;
  CheckedArray(int lo, int hi) { create(lo, hi); }
  void create(int lo, int hi) {
    lo_ = lo;
    hi_ = hi;
    items_.assign(hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0, T{});
    faulted_ = false;
  }
  int lo() const { return lo_; }
  int hi() const { return hi_; }
  int size() const { return static_cast<int>(items_.size()); }
  bool contains(int i) const { return i >= lo_ && i <= hi_ && !items_.empty(); }
  T& operator[](int i) {
    if (contains(i)) return items_[static_cast<size_t>(i - lo_)];
    faulted_ = true;
    scratch_ = T{};
    return scratch_;
  }
  const T& operator[](int i) const { return const_cast<CheckedArray&>(*this)[i]; }
  bool faulted() const { return faulted_; }
  // Returns whether a fault happened since the last call, and forgets it.
  bool takeFault() {
    const bool f = faulted_;
    faulted_ = false;
    return f;
  }

 private:
  int lo_ = 0;
  int hi_ = -1;
  std::vector<T> items_;
  mutable bool faulted_ = false;
  mutable T scratch_{};
};

// The maze grid: columns 0..width, rows 0..height; column 0 and row 0 are never part of the maze.
class MazeGrid {
 public:
  void create(int width, int height) {
    width_ = width;
    height_ = height;
    cells_.create(0, (width + 1) * (height + 1) - 1);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && x <= width_ && y >= 0 && y <= height_; }
  MazeCell& operator()(int x, int y) {
    if (!contains(x, y)) return cells_[-1];  // records a fault, touches nothing
    return cells_[y * (width_ + 1) + x];
  }
  const MazeCell& operator()(int x, int y) const { return const_cast<MazeGrid&>(*this)(x, y); }
  bool faulted() const { return cells_.faulted(); }
  bool takeFault() { return cells_.takeFault(); }

 private:
  int width_ = 0;
  int height_ = 0;
  CheckedArray<MazeCell> cells_;
};

struct Game : GameSettings, ColorScheme {
  explicit Game(Console& console) : con(console) {}

  Console& con;

  // Start-up and main loop.
  int16_t screenMode = 7;
  int16_t screenModeFailed = 0;
  int16_t generationFailed = 0;
  uint8_t savedKbdFlags = 0;
  std::string answer;

  // Players, indices 1 and 2 (0 unused).
  std::array<Player, 3> player{};
  std::array<int16_t, 3> pendingDir{};

  // Per-game values.
  int16_t gameOver = 0;
  int16_t mazeNumber = 1;
  int16_t timeLimit = 0;
  int16_t timeLeft = 0;
  float monsterInterval = 0.6f;
  int16_t mazeWidth = 0;
  int16_t mazeHeight = 0;
  int16_t minPathLength = 0;
  int16_t maxRunLength = 0;
  int16_t mazeOriginX = 0;
  int16_t mazeOriginY = 0;

  // The maze and its generation.
  MazeGrid maze;
  int16_t entranceX = 0;
  int16_t entranceY = 0;
  int16_t exitX = 0;
  int16_t exitY = 0;
  CheckedArray<PathRun> pathStack;
  int16_t pathTop = 0;

  // The round.
  int16_t allFinished = 0;

  // Monsters: indices 1..size.
  CheckedArray<Monster> monsters{1, 0};
  int16_t monsterCount = 0;
  float lastMonsterStep = 0;

  // The hall of fame, ranks 1..10 (0 unused).
  std::array<HallOfFameEntry, 11> hallOfFame{};
  std::string scoreFile = "SCORE.DAT";

  // Platform choices around the game, not game rules.
  bool paceCarving = true;  // show the main path growing, one display frame per run
};

// Seconds of time of day from `start` to `now`; a span across midnight, where the clock starts
// again at 0, still counts whole.
double secondsSince(float start, float now);

// Switches the traps of all game keys (11-24) at once: 1 On, 2 Off, 3 Stop; any other mode
// changes nothing.
void setGameKeys(Game& game, int mode);

// Prints `text` at `row`, centred for an 80-column line (also on the 40-column play screens).
void printCentered(Game& game, std::string_view text, int row);

// The framed 80 x 25 text screen of the title and the closing credits.
void drawFramedScreen(Game& game);

// A failure that ends the program with a message (an unreadable SCORE.DAT, say): shown on the
// screen until a key is pressed and on standard error; the program then exits non-zero.
struct FatalError {
  std::string message;
};

}  // namespace q2
