// A small hand-built maze on a headless console, with stand-ins for the shell's key and tick
// handlers so that rounds can be played from scheduled keys.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "maze/maze.h"
#include "round/round.h"

namespace q2::test {

struct Passage {
  int x, y, dir;
};

struct CellAt {
  int x, y;
};

// Notes when the speaker took each tone: the tones' own start times lie later while earlier
// effects still sound.
class ToneLog : public HeadlessFrontend {
 public:
  struct Entry {
    double takenAt;
    double hertz;
  };
  std::vector<Entry> taken;
  // Rounds run until they end by themselves; one that never does fails with its screen.
  ToneLog() : HeadlessFrontend({}, {.endAfterScript = false, .budget = 120}) {}
  void playTone(const Tone& tone) override {
    taken.push_back({now(), tone.hertz});
    HeadlessFrontend::playTone(tone);
  }
};

class RoundRig : public ::testing::Test {
 protected:
  ToneLog fe;
  Console con{fe};
  Game game{con};

  // The maze the tests walk: 5 x 4, entrance (1,1) open to the left, exit the corner (5,4).
  //   (1,1)-(2,1)-(3,1)        (4,1) (5,1) closed
  //                 |
  //   (2,2)-------(3,2)-(4,2)-(5,2)
  //     |                       |
  //   (1,3)-(2,3)  (3,3) (4,3) (5,3)
  //     |            |          |
  //   (1,4)-(2,4)-(3,4)-(4,4)-(5,4) -> exit
  static constexpr std::initializer_list<Passage> kPassages = {
      {1, 1, kRight}, {2, 1, kRight}, {3, 1, kDown},  {3, 2, kRight},
      {4, 2, kRight}, {5, 2, kDown},  {5, 3, kDown},  {3, 2, kLeft},
      {2, 2, kDown},  {2, 3, kLeft},  {1, 3, kDown},  {1, 4, kRight},
      {2, 4, kRight}, {3, 4, kRight}, {4, 4, kRight}, {3, 4, kUp}};

  void SetUp() override {
    con.setScreenMode(7);
    game.wallColor = 7;
    game.backgroundColor = 1;
    game.monsterColor = 12;
    game.player[1].color = 10;
    game.player[2].color = 13;
    game.timeLimit = 30;
    game.timeLeft = 30;
    buildMaze(5, 4, kPassages, kLeft, kDown);
  }

  void buildMaze(int w, int h, std::initializer_list<Passage> passages, int entranceSide,
                 int exitSide) {
    game.mazeWidth = static_cast<int16_t>(w);
    game.mazeHeight = static_cast<int16_t>(h);
    game.mazeOriginX = static_cast<int16_t>(151 - 4 * w);
    game.mazeOriginY = static_cast<int16_t>(91 - 4 * h);
    resetMaze(game);
    for (const Passage& p : passages) setWall(game, p.x, p.y, p.dir, 0);
    game.entranceX = 1;
    game.entranceY = 1;
    openOuter(1, 1, entranceSide);
    game.exitX = static_cast<int16_t>(w);
    game.exitY = static_cast<int16_t>(h);
    openOuter(w, h, exitSide);
  }

  void openOuter(int x, int y, int side) {
    MazeCell& c = game.maze(x, y);
    if (side == kUp) c.up = 0;
    if (side == kDown) c.down = 0;
    if (side == kLeft) c.left = 0;
    if (side == kRight) c.right = 0;
  }

  void place(int p, int x, int y) {
    game.player[p].x = static_cast<int16_t>(x);
    game.player[p].y = static_cast<int16_t>(y);
  }

  int cellPx(int x) const { return 8 * x + game.mazeOriginX; }
  int cellPy(int y) const { return 8 * y + game.mazeOriginY; }

  // Whether every pixel of player p's marker on cell (x, y) shows `color`.
  bool markerShows(int p, int x, int y, int color) const {
    const int px = cellPx(x);
    const int py = cellPy(y);
    for (int j = 2; j <= 6; ++j) {
      for (int i = 2; i <= 6; ++i) {
        const bool inFill = i >= 3 && i <= 5 && j >= 3 && j <= 5;
        const bool onFrame = i == 2 || i == 6 || j == 2 || j == 6;
        if ((p == 1 ? inFill : onFrame) && con.screen().pixel(px + i, py + j) != color) {
          return false;
        }
      }
    }
    return true;
  }

  int tonesAt(double hertz) const {
    int n = 0;
    for (const Tone& t : fe.tones()) n += t.hertz == hertz ? 1 : 0;
    return n;
  }

  std::string textAt(int row, int col, int length) const {
    std::string s;
    for (int c = col; c < col + length; ++c) s += static_cast<char>(con.screen().charAt(row, c));
    return s;
  }

  // What the shell registers for a round: arrows on the keypad for player 1, E S D F for
  // player 2, Q as a confirmed quit, and the countdown.
  void installHandlers() {
    con.defineKey(16, 0, 16);
    con.defineKey(17, 0, 18);
    con.defineKey(18, 0, 32);
    con.defineKey(19, 0, 31);
    con.defineKey(20, 0, 33);
    const std::pair<int, int> dirs[] = {{11, kUp}, {12, kLeft}, {13, kRight}, {14, kDown}};
    for (auto [n, d] : dirs) con.onKey(n, [this, dir = d] { direct(1, dir); });
    const std::pair<int, int> dirs2[] = {{17, kUp}, {18, kDown}, {19, kLeft}, {20, kRight}};
    for (auto [n, d] : dirs2) con.onKey(n, [this, dir = d] { direct(2, dir); });
    con.onKey(16, [this] { game.gameOver = kTrue; });
    con.onTimer(1, [this] { game.timeLeft = static_cast<int16_t>(game.timeLeft - 1); });
  }

  void direct(int p, int d) {
    game.pendingDir[p] = static_cast<int16_t>(d);
    movePlayer(game, p);
  }

  // Schedules keys `step` seconds apart from `start`; returns the time of the last one.
  double keys(double start, double step, std::initializer_list<const char*> names) {
    double t = start;
    for (const char* name : names) {
      fe.keyAt(t, name);
      t += step;
    }
    return t - step;
  }
};

}  // namespace q2::test
