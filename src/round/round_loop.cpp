// One maze from its first drawing to the end of the round.
#include "maze/maze.h"
#include "round/round.h"

namespace q2 {

namespace {

void drawStatusLine(Game& game) {
  Console& con = game.con;
  // The label fills columns 3 to 12, so the number starts at column 13, where onTimerTick rewrites
  // it.
  con.locate(1, 3);
  con.printText("Time left:", End::Stay);
  con.printNumber(game.timeLeft, End::Stay);
  con.locate(1, 31);
  con.printText("Maze:", End::Stay);
  con.printNumber(game.mazeNumber, End::Stay);
  // Row 25 is never ended with a newline, so the screen does not scroll.
  if (game.numPlayers == 1) {
    con.fillBox(191, 194, 194, 197, game.player[1].color);
    con.locate(25, 15);
    con.printText("Player 1:", End::Stay);
  }
  if (game.numPlayers == 2) {
    con.locate(25, 3);
    con.printText("Player 2:", End::Stay);
    con.drawBox(93, 193, 98, 198, game.player[2].color);
    con.fillBox(275, 193, 278, 196, game.player[1].color);
    con.locate(25, 26);
    con.printText("Player 1:", End::Stay);
  }
}

}  // namespace

void playRound(Game& game) {
  Console& con = game.con;
  drawMaze(game);
  drawExitMarker(game);
  for (int i = 1; i <= game.numPlayers; ++i) {
    Player& pl = game.player[i];
    pl.x = game.entranceX;
    pl.y = game.entranceY;
    pl.finishTime = 0;
    pl.finished = kFalse;
    pl.caught = kFalse;
    drawPlayerMarker(game, i, pl.color);
  }
  // Set before the timer trap goes on, because onTimerTick counts this value down.
  game.timeLeft = game.timeLimit;
  game.allFinished = kFalse;
  drawStatusLine(game);
  con.sound(500, 3, Cue::Start);
  setGameKeys(game, 1);
  con.setTimerTrap(Trap::On);

  // Nothing in this body changes timeLeft or gameOver: onTimerTick and onQuitKey do, and the loop
  // only watches for the result.
  do {
    // Throws away buffered keys; moves arrive through the handlers set with onKey.
    while (!con.readKey().empty()) {
    }
    if (game.numMonsters > 0) updateMonsters(game);
    for (int i = 1; i <= game.numPlayers; ++i) {
      Player& pl = game.player[i];
      // updateMonsters may just have set this flag. movePlayer refuses to step while it is set, so
      // it is cleared as the player goes back to the entrance.
      if (pl.caught != 0) {
        pl.caught = kFalse;
        pl.x = game.entranceX;
        pl.y = game.entranceY;
        drawPlayerMarker(game, i, pl.color, Cue::Catch);
      }
    }
    // With two players, both must be out; one finishing leaves the round running for the other.
    if ((game.numPlayers == 2 && game.player[1].finished == kTrue &&
         game.player[2].finished == kTrue) ||
        (game.numPlayers == 1 && game.player[1].finished == kTrue)) {
      game.allFinished = kTrue;
    }
  } while (game.timeLeft != 0 && game.allFinished == kFalse && game.gameOver == kFalse);

  // Ticks stop here, so onTimerTick no longer lowers timeLeft or prints over the screen that
  // follows.
  con.setTimerTrap(Trap::Off);
  setGameKeys(game, 2);
}

}  // namespace q2
