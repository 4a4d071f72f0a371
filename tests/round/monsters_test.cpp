/*
 * Drives the monsters of a round through spawning, stepping, turning and catching players on the
 * rig's small maze. The usual path is to fill the monster list, set the last step time to allow or
 * hold back a step, call updateMonsters and look at positions, pixels and tones. Random choices
 * are predicted by a second console with the same seed, so an extra or missing draw in the game
 * shifts the later predictions of that test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/music.h"
#include "round_rig.h"

namespace q2::test {
namespace {

// The first note of the tune a catch plays (n10).
const double kCatchTuneFirstNote = noteFrequency(10);

class MonstersTest : public RoundRig {
 protected:
  // A second console with the same seed replays the random numbers the game draws.
  HeadlessFrontend twinFe;
  Console twin{twinFe};

  void SetUp() override {
    RoundRig::SetUp();
    con.randomize(4711);
    twin.randomize(4711);
    game.numMonsters = 3;
    game.monsterInterval = 0.5f;
    setPath({{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {5, 2}, {5, 3}, {5, 4}, {4, 4}});
  }

  // pathStack(1) is all zero; the runs start at the given cells from record 2 on.
  void setPath(const std::vector<CellAt>& starts) {
    game.pathTop = static_cast<int16_t>(starts.size() + 1);
    game.pathStack.create(1, game.pathTop);
    for (size_t i = 0; i < starts.size(); ++i) {
      game.pathStack[static_cast<int>(i) + 2].x = static_cast<int16_t>(starts[i].x);
      game.pathStack[static_cast<int>(i) + 2].y = static_cast<int16_t>(starts[i].y);
    }
  }

  // Sets numMonsters to the length of the list, so updateMonsters finds it complete and neither
  // rebuilds it nor spawns more. The game's list counts from 1, hence the increment before use.
  void setMonsters(std::initializer_list<Monster> list) {
    game.numMonsters = static_cast<int16_t>(list.size());
    game.monsters.create(1, game.numMonsters);
    int m = 0;
    for (const Monster& mon : list) game.monsters[++m] = mon;
    game.monsterCount = static_cast<int16_t>(m);
  }

  // A last step at midnight makes the whole time of day count as elapsed, which exceeds the
  // interval once the clock is past it.
  void forceStep() { game.lastMonsterStep = 0; }
  // With no time elapsed the next update cannot step, but it still spawns and checks for catches.
  void holdSteps() { game.lastMonsterStep = con.timeOfDay(); }

  bool monsterShown(int x, int y) const {
    return con.screen().pixel(cellPx(x) + 6, cellPy(y) + 4) == game.monsterColor;
  }
};

TEST_F(MonstersTest, SpawnsOnePerCallOnTheExitOrThePath) {
  game.numMonsters = 7;
  holdSteps();
  for (int m = 1; m <= 7; ++m) {
    SCOPED_TRACE(m);
    updateMonsters(game);
    ASSERT_EQ(game.monsterCount, m);
    const Monster& mon = game.monsters[m];
    EXPECT_EQ(mon.active, kTrue);
    EXPECT_EQ(mon.direction, 0);
    // Monsters 1, 4 and 7 start on the exit without a random draw, so the twin must not draw for
    // them either.
    if (m % 3 == 1) {
      EXPECT_EQ(mon.x, game.exitX);
      EXPECT_EQ(mon.y, game.exitY);
    } else {
      // N = 10: k = floor(r * 8) + 2.
      const int k = static_cast<int>(std::floor(twin.random() * 8.0f)) + 2;
      // For r = 0.5, k is 4 + 2 = 6, the run starting at (4,2). Just below r = 1 it is 9, so
      // record 10 is never picked.
      EXPECT_EQ(mon.x, game.pathStack[k].x);
      EXPECT_EQ(mon.y, game.pathStack[k].y);
    }
    EXPECT_FALSE(monsterShown(mon.x, mon.y)) << "not drawn before its first step";
  }
  updateMonsters(game);
  EXPECT_EQ(game.monsterCount, 7);
}

// Here n is the pathTop that setPath produces. For n = 13, 0.2 N is 2.6, which rounds to 3, and
// the span is 10.4, so the picked record runs from 3 to 13 and stays inside the stack.
struct PathCase {
  int n;
  float span;  // N - 0.2 N
  int base;    // 0.2 N rounded
};

// 0.2 N never ends in .5, so the rounding goes to the nearer whole number.
const PathCase kPaths[] = {{10, 8.0f, 2}, {12, 9.6f, 2}, {13, 10.4f, 3}, {24, 19.2f, 5}};

TEST_F(MonstersTest, SpawnRunSkipsTheRunsNearTheEntrance) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.n);
    std::vector<CellAt> starts;
    for (int i = 2; i <= c.n; ++i) starts.push_back({i, 1});  // the column names the record
    setPath(starts);
    for (int round = 0; round < 40; ++round) {
      game.numMonsters = 2;
      // An empty list does not match numMonsters, which makes the next update start a new one. The
      // first monster then takes the exit and the second makes the one draw that the twin repeats.
      game.monsters.create(1, 0);
      holdSteps();
      updateMonsters(game);
      updateMonsters(game);
      const int expected = static_cast<int>(std::floor(twin.random() * c.span)) + c.base;
      ASSERT_EQ(game.monsters[2].x, expected);
    }
  }
  EXPECT_FALSE(game.pathStack.faulted());
}

// The keep value is the chance of going straight on, and it falls with the number of ways out of
// the cell: 1.0 for one, 0.75 for two, 0.5 for three. The outer opening at the entrance or exit is
// not a way out for a monster.
struct KeepCase {
  const char* name;
  CellAt at;
  int dir;
  bool open;
  float keep;
};

const KeepCase kCorridorBlocked = {"corridor, way ahead blocked", {1, 4}, kDown, false, 0.75f};
const KeepCase kDeadEnd = {"dead end", {3, 3}, kUp, false, 1.0f};

const KeepCase kKeeps[] = {
    {"corridor, way ahead open", {1, 4}, kRight, true, 0.75f},
    kCorridorBlocked,
    {"junction of three", {3, 4}, kRight, true, 0.5f},
    {"dead end, facing its way out", {3, 3}, kDown, true, 1.0f},
    kDeadEnd,
    {"entrance, its opening not counted", {1, 1}, kRight, true, 1.0f},
    {"entrance, toward its opening", {1, 1}, kLeft, false, 1.0f},
    {"exit corner, toward its opening", {5, 4}, kDown, false, 0.75f},
    {"exit corner, way ahead open", {5, 4}, kLeft, true, 0.75f},
};

// The random number is drawn whether or not the way is open: the twin stays in step only if so.
TEST_F(MonstersTest, RunsStraightWithTheKeepChance) {
  for (const KeepCase& c : kKeeps) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 30; ++i) {
      const float r = twin.random();
      // In an open corridor r = 0.6 keeps the direction and r = 0.8 gives 0, which means the
      // monster stands still.
      const int expected = c.open && r < c.keep ? c.dir : 0;
      ASSERT_EQ(chooseMonsterDirection(game, c.at.x, c.at.y, c.dir), expected) << "r = " << r;
    }
  }
}

struct TurnCase {
  const char* name;
  CellAt at;
  std::vector<int> open;  // in the order up, down, left, right
};

const TurnCase kTurns[] = {
    {"corridor", {1, 4}, {kUp, kRight}},   {"junction", {3, 4}, {kUp, kLeft, kRight}},
    {"exit corner", {5, 4}, {kUp, kLeft}}, {"entrance", {1, 1}, {kRight}},
    {"dead end", {3, 3}, {kDown}},
};

TEST_F(MonstersTest, AfterStoppingTakesAnyOpenWay) {
  for (const TurnCase& c : kTurns) {
    SCOPED_TRACE(c.name);
    const auto exits = static_cast<float>(c.open.size());
    for (int i = 0; i < 30; ++i) {
      // The draw indexes the open ways in their listed order: at the junction r = 0.5 gives
      // floor(1.5) = 1, which is left.
      const auto k = static_cast<size_t>(std::floor(twin.random() * exits));
      ASSERT_EQ(chooseMonsterDirection(game, c.at.x, c.at.y, 0), c.open[k]);
    }
  }
}

TEST_F(MonstersTest, BlockedWayOrDeadEndStandsOneStepThenTurns) {
  for (const KeepCase& c : {kCorridorBlocked, kDeadEnd}) {
    SCOPED_TRACE(c.name);
    setMonsters({{static_cast<int16_t>(c.at.x), static_cast<int16_t>(c.at.y),
                  static_cast<int16_t>(c.dir), kTrue}});
    const int clicks = tonesAt(100);
    forceStep();
    updateMonsters(game);
    EXPECT_EQ(game.monsters[1].x, c.at.x);
    EXPECT_EQ(game.monsters[1].y, c.at.y);
    EXPECT_EQ(game.monsters[1].direction, 0);
    EXPECT_EQ(tonesAt(100), clicks + 2) << "erased and drawn in place";
    EXPECT_TRUE(monsterShown(c.at.x, c.at.y));

    // With direction 0 the second step picks an open way and moves at once. The old direction was
    // blocked, so it cannot be the one picked.
    forceStep();
    updateMonsters(game);
    EXPECT_NE(game.monsters[1].direction, 0);
    EXPECT_NE(game.monsters[1].direction, c.dir);
    EXPECT_TRUE(monsterShown(game.monsters[1].x, game.monsters[1].y));
    EXPECT_FALSE(monsterShown(c.at.x, c.at.y));
  }
}

TEST_F(MonstersTest, StepsOnlyAfterTheInterval) {
  setMonsters({{1, 4, kUp, kTrue}});
  forceStep();
  updateMonsters(game);
  const float stepped = game.lastMonsterStep;
  EXPECT_EQ(stepped, con.timeOfDay());
  // At 0.3 seconds the 0.5 second interval has not passed; the second delay brings it to 0.6.
  con.delay(0.3);
  updateMonsters(game);
  EXPECT_EQ(game.lastMonsterStep, stepped);
  con.delay(0.3);
  updateMonsters(game);
  EXPECT_GT(game.lastMonsterStep, stepped);
}

struct MidnightCase {
  const char* name;
  double clock;
  float lastStep;
  bool steps;
};

const MidnightCase kMidnight[] = {
    {"interval spans midnight", 0.5, 86399.5f, true},
    {"short of the interval across midnight", 0.2, 86399.9f, false},
    {"first pass at noon", 43200, 0.0f, true},
};

TEST_F(MonstersTest, IntervalAcrossMidnight) {
  for (const MidnightCase& c : kMidnight) {
    SCOPED_TRACE(c.name);
    // The starting time of day is given when a frontend is created, so each case needs its own
    // console and game, with the maze taken from the rig.
    HeadlessOptions options;
    options.clockAtStart = c.clock;
    options.budget = 120;
    HeadlessFrontend frontend({}, options);
    Console console(frontend);
    console.setScreenMode(7);
    Game g(console);
    g.mazeWidth = game.mazeWidth;
    g.mazeHeight = game.mazeHeight;
    g.maze = game.maze;
    g.numMonsters = 1;
    g.monsterInterval = 0.6f;
    g.monsters.create(1, 1);
    g.monsters[1] = {2, 4, kRight, kTrue};
    g.monsterCount = 1;
    g.lastMonsterStep = c.lastStep;
    updateMonsters(g);
    EXPECT_EQ(g.lastMonsterStep != c.lastStep, c.steps);
  }
}

struct CatchCase {
  const char* name;
  CellAt monster;
  bool steps;
  bool caught;
};

// The dead end (3,3) has one way out, so its monster steps down onto (3,4) for sure.
const CatchCase kCatches[] = {
    {"on the player's cell", {3, 4}, false, true},
    {"beside the player", {3, 3}, false, false},
    {"steps onto the player", {3, 3}, true, true},
};

TEST_F(MonstersTest, CatchAtTheStartOfAPassOrAfterAStep) {
  game.numPlayers = 2;
  for (const CatchCase& c : kCatches) {
    SCOPED_TRACE(c.name);
    place(1, 3, 4);
    place(2, 5, 2);
    game.player[1].caught = kFalse;
    game.player[2].caught = kFalse;
    drawPlayerMarker(game, 1, game.player[1].color);
    setMonsters({{static_cast<int16_t>(c.monster.x), static_cast<int16_t>(c.monster.y), 0, kTrue}});
    c.steps ? forceStep() : holdSteps();
    updateMonsters(game);
    EXPECT_EQ(game.player[1].caught, c.caught ? kTrue : kFalse);
    EXPECT_EQ(game.player[2].caught, kFalse);
    EXPECT_EQ(markerShows(1, 3, 4, game.backgroundColor), c.caught) << "erased when caught";
  }
}

TEST_F(MonstersTest, TwoMonstersCatchTwice) {
  place(1, 3, 4);
  // The third monster shares the cell but is inactive, so it must not add a catch.
  setMonsters({{3, 4, kLeft, kTrue}, {3, 4, kRight, kTrue}, {3, 4, kUp, kFalse}});
  const int clicks = tonesAt(2600);
  const int tunes = tonesAt(kCatchTuneFirstNote);
  catchPlayers(game);
  EXPECT_EQ(game.player[1].caught, kTrue);
  EXPECT_EQ(tonesAt(kCatchTuneFirstNote), tunes + 2) << "the tune once per active monster";
  // The speaker plays the sounds in turn, each whole: the clicks, then the tunes.
  EXPECT_EQ(tonesAt(2600), clicks + 2);
}

TEST_F(MonstersTest, PlayerCaughtOnTheEntranceUntilTheMonsterLeaves) {
  installHandlers();
  game.timeLimit = 2;
  setMonsters({{1, 1, 0, kTrue}});
  game.monsterInterval = 0.5f;
  // The monster therefore rests for the first 0.5 seconds on the entrance, where the player starts
  // the round.
  holdSteps();
  const double start = con.now();
  playRound(game);
  bool early = false;
  bool late = false;
  bool afterLeaving = false;
  // A catch in every pass asks for far more tunes than the speaker can play, but each catch's
  // click sounds at once, as long as the catches go on.
  for (const ToneLog::Entry& t : fe.taken) {
    const bool tune = t.hertz == kCatchTuneFirstNote;
    if (!tune && t.hertz != 2600) continue;
    const double at = t.takenAt - start;
    early |= tune && at < 0.05;
    late |= !tune && at > 0.3 && at < 0.5;
    // The window opens after the step at about 0.5 seconds and closes before the next one is due
    // at about 1.0.
    afterLeaving |= at > 0.6 && at < 0.95;
  }
  EXPECT_TRUE(early);
  EXPECT_TRUE(late) << "caught again in every pass";
  EXPECT_FALSE(afterLeaving) << "the monster stepped off the entrance";
  // A caught player goes back to the entrance with the flag cleared, which lets the waiting
  // monster catch again in the following pass.
  EXPECT_EQ(game.player[1].caught, kFalse);
  EXPECT_EQ(game.player[1].x, 1);
  EXPECT_EQ(game.player[1].y, 1);
}

TEST_F(MonstersTest, ListKeptOrRecreatedBetweenGames) {
  struct Case {
    int numMonsters;
    bool kept;
  };
  // A list whose size equals numMonsters survives into the next game. If it is larger or smaller
  // it is rebuilt, and the same call spawns one monster.
  for (const Case c : {Case{2, true}, Case{3, false}, Case{1, false}}) {
    SCOPED_TRACE(c.numMonsters);
    setMonsters({{2, 2, kDown, kTrue}, {4, 2, kLeft, kTrue}});
    game.numMonsters = static_cast<int16_t>(c.numMonsters);
    holdSteps();
    updateMonsters(game);
    EXPECT_EQ(game.monsters.size(), c.numMonsters);
    if (c.kept) {
      EXPECT_EQ(game.monsterCount, 2);
      EXPECT_EQ(game.monsters[1].x, 2);
      EXPECT_EQ(game.monsters[2].direction, kLeft);
    } else {
      EXPECT_EQ(game.monsterCount, 1) << "emptied, then one spawned";
      EXPECT_EQ(game.monsters[1].x, game.exitX);
      EXPECT_EQ(game.monsters[1].direction, 0);
    }
  }
}

TEST_F(MonstersTest, MonstersBeyondANarrowerMazeStartAgain) {
  // Kept from a wider maze: 1 and 2 stand beyond column 5, 3 inside.
  setMonsters({{9, 2, kLeft, kTrue}, {7, 3, kUp, kTrue}, {3, 2, kDown, kTrue}});
  holdSteps();
  updateMonsters(game);
  // Replacement follows the spawn rule: monster 1 returns to the exit without a draw, and monster
  // 2 uses one draw for its path record.
  const int k = static_cast<int>(std::floor(twin.random() * 8.0f)) + 2;
  EXPECT_EQ(game.monsters[1].x, game.exitX);
  EXPECT_EQ(game.monsters[1].y, game.exitY);
  EXPECT_EQ(game.monsters[1].direction, 0);
  EXPECT_EQ(game.monsters[2].x, game.pathStack[k].x);
  EXPECT_EQ(game.monsters[2].y, game.pathStack[k].y);
  EXPECT_EQ(game.monsters[2].direction, 0);
  EXPECT_EQ(game.monsters[3].x, 3);
  EXPECT_EQ(game.monsters[3].direction, kDown);
  for (int i = 0; i < 20; ++i) {
    forceStep();
    updateMonsters(game);
  }
  EXPECT_FALSE(game.maze.takeFault());
  for (int m = 1; m <= 3; ++m) {
    EXPECT_TRUE(insideMaze(game, game.monsters[m].x, game.monsters[m].y));
  }
}

}  // namespace
}  // namespace q2::test
