// The maze: its grid operations, its generation and its drawing.
#pragma once

#include "game/game.h"

namespace q2 {

// Grid.
void resetMaze(Game& game);
void directionDelta(int dir, int& dx, int& dy);
void setWall(Game& game, int x, int y, int dir, int value);
int countWalls(const Game& game, int x, int y);
bool insideMaze(const Game& game, int x, int y);
// The passage from (x, y) towards `dir` is open and leads to a cell of the maze proper.
bool passageOpen(const Game& game, int x, int y, int dir);

// Generation.
void generateMaze(Game& game);
// Picks the entrance on the border and opens its outer wall (one step of an attempt).
void pickEntrance(Game& game);
int16_t buildMainPath(Game& game);  // -1 on success, 0 on failure
void chooseRun(Game& game, PathRun& run);
int16_t checkRunEnd(Game& game, PathRun& run);
// The walker's test of its current run, cell by cell: kTrue when the run is accepted (it may come
// back shortened), kFalse when refused; a refusal blocks the direction, backs up one run when
// every direction is blocked, and picks the next run (except when there is nothing to back up
// to: then generationFailed is set and nothing else happens).
int16_t probeRun(Game& game, PathRun& run, int& pathLength);
void markBlocked(PathRun& run, int dir);
void popRun(Game& game, PathRun& run);
void undoRun(Game& game, const PathRun& run);
void addBranches(Game& game);
void carveBranch(Game& game, int x, int y);
int pickClosedDirection(Game& game, int x, int y);
double holdDelay(int difficulty);

// Drawing.
void drawCell(Game& game, const MazeCell& cell, int x, int y, int color);
void drawMaze(Game& game);
void drawExitMarker(Game& game);
void revealAround(Game& game, int x, int y);

}  // namespace q2
