/*
 * Moves players through the rig's maze and checks where they end up, what is drawn and what is
 * heard. A request sits in pendingDir until movePlayer handles it; some tests set it by hand,
 * while others use the rig's direct, which does both. The cases cover walls, leaving through the
 * exit, players who may no longer move, two markers on one cell, and hidden walls that appear as a
 * player walks.
 */
#include <gtest/gtest.h>

#include "round_rig.h"

namespace q2::test {
namespace {

class MovementTest : public RoundRig {};

struct MoveCase {
  const char* name;
  int exitSide;  // the exit corner (5,4) opens downwards or to the right
  CellAt from;
  int dir;
  CellAt to;
  bool finishes;
};

const MoveCase kMoves[] = {
    {"open passage", kDown, {1, 1}, kRight, {2, 1}, false},
    {"inner wall", kDown, {1, 1}, kDown, {1, 1}, false},
    {"closed outer wall", kDown, {2, 1}, kUp, {2, 1}, false},
    {"entrance opening", kDown, {1, 1}, kLeft, {1, 1}, false},
    {"exit opening below", kDown, {5, 4}, kDown, {5, 5}, true},
    {"corner exit, closed side", kDown, {5, 4}, kRight, {5, 4}, false},
    {"exit opening right", kRight, {5, 4}, kRight, {6, 4}, true},
    {"corner exit right, closed bottom", kRight, {5, 4}, kDown, {5, 4}, false},
};

TEST_F(MovementTest, WallsOpeningsAndTheExit) {
  for (const MoveCase& c : kMoves) {
    SCOPED_TRACE(c.name);
    // Rebuilt per case because exitSide decides which outer wall of the corner is open.
    buildMaze(5, 4, kPassages, kLeft, c.exitSide);
    con.clearScreen();
    place(1, c.from.x, c.from.y);
    game.player[1].finished = kFalse;
    game.player[1].finishTime = 0;
    // Differs from the rig's 30, so the finish time must come from the time left at the moment of
    // leaving.
    game.timeLeft = 17;
    drawPlayerMarker(game, 1, game.player[1].color);
    const size_t tonesBefore = fe.tones().size();

    game.pendingDir[1] = static_cast<int16_t>(c.dir);
    movePlayer(game, 1);

    EXPECT_EQ(game.player[1].x, c.to.x);
    EXPECT_EQ(game.player[1].y, c.to.y);
    // A request is used up even when a wall stops it.
    EXPECT_EQ(game.pendingDir[1], 0);
    EXPECT_EQ(game.player[1].finished, c.finishes ? kTrue : kFalse);
    EXPECT_EQ(game.player[1].finishTime, c.finishes ? 17 : 0);
    const bool moved = c.to.x != c.from.x || c.to.y != c.from.y;
    if (moved) {
      EXPECT_TRUE(markerShows(1, c.to.x, c.to.y, game.player[1].color));
      EXPECT_TRUE(markerShows(1, c.from.x, c.from.y, game.backgroundColor));
    } else {
      EXPECT_EQ(fe.tones().size(), tonesBefore) << "a blocked move is silent";
      EXPECT_TRUE(markerShows(1, c.from.x, c.from.y, game.player[1].color));
    }
    EXPECT_FALSE(game.maze.takeFault());
  }
}

TEST_F(MovementTest, FinishedOrCaughtPlayerIgnoresRequests) {
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "caught");
    // The finished player stands at (5,5), outside the maze, where a wall lookup would be out of
    // range. The caught one stands at (5,4), where the way up is open, so it would move if the
    // flag were ignored.
    place(1, 5, finished ? 5 : 4);
    game.player[1].finished = finished ? kTrue : kFalse;
    game.player[1].caught = finished ? kFalse : kTrue;
    const size_t tonesBefore = fe.tones().size();
    game.pendingDir[1] = kUp;
    movePlayer(game, 1);
    EXPECT_EQ(game.player[1].x, 5);
    EXPECT_EQ(game.player[1].y, finished ? 5 : 4);
    EXPECT_EQ(fe.tones().size(), tonesBefore);
    EXPECT_FALSE(game.maze.takeFault());
  }
}

TEST_F(MovementTest, StepClicksTwiceAndLeavingPlaysTheTune) {
  place(1, 5, 3);
  game.pendingDir[1] = kDown;
  movePlayer(game, 1);
  // One click erases the marker and one draws it; the count runs on to 4 after the second move.
  EXPECT_EQ(tonesAt(2600), 2);
  const size_t before = fe.tones().size();
  game.pendingDir[1] = kDown;
  movePlayer(game, 1);
  EXPECT_EQ(tonesAt(2600), 4);
  bool music = false;
  for (size_t i = before; i < fe.tones().size(); ++i) music |= fe.tones()[i].channel == 1;
  EXPECT_TRUE(music);
}

TEST_F(MovementTest, TwoMarkersOnOneCellStayWhole) {
  game.numPlayers = 2;
  place(1, 2, 1);
  place(2, 2, 1);
  drawPlayerMarker(game, 2, game.player[2].color);
  drawPlayerMarker(game, 1, game.player[1].color);
  // Player 1's marker fills the middle of the cell and player 2's is a frame around it, so both
  // can be seen whole at once.
  ASSERT_TRUE(markerShows(1, 2, 1, 10));
  ASSERT_TRUE(markerShows(2, 2, 1, 13));

  direct(1, kRight);
  EXPECT_TRUE(markerShows(2, 2, 1, 13));
  EXPECT_TRUE(markerShows(1, 3, 1, 10));

  direct(2, kRight);
  EXPECT_TRUE(markerShows(1, 3, 1, 10));
  EXPECT_TRUE(markerShows(2, 3, 1, 13));

  direct(2, kDown);
  EXPECT_TRUE(markerShows(1, 3, 1, 10));
  EXPECT_TRUE(markerShows(2, 3, 2, 13));
}

TEST_F(MovementTest, HiddenMazeRevealsAroundTheNewCell) {
  for (const int16_t visible : {kFalse, kTrue}) {
    SCOPED_TRACE(visible ? "visible" : "hidden");
    game.visibleMazes = visible;
    con.clearScreen();
    place(1, 2, 1);
    direct(1, kRight);
    const int px = cellPx(3);
    const int py = cellPy(1);
    // The screen was cleared, so walls can come only from the move. With visible mazes the move
    // draws none, and the pixel keeps the blank colour sampled at (0,199).
    const int expected = visible ? con.screen().pixel(0, 199) : game.wallColor;
    EXPECT_EQ(con.screen().pixel(px + 8, py + 4), expected) << "wall of the new cell";
    EXPECT_EQ(con.screen().pixel(px + 4, py + 16), expected) << "bottom of the cell below";
    EXPECT_EQ(con.screen().pixel(px + 20, py + 16), con.screen().pixel(0, 199))
        << "a cell two steps away stays hidden";
  }
}

}  // namespace
}  // namespace q2::test
