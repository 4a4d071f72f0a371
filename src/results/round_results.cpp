#include <cstdlib>

#include "results/results.h"

namespace q2 {

namespace {

void printPlayerLine(Game& game, int p, int row) {
  Console& con = game.con;
  const Player& pl = game.player[p];
  con.locate(row, 5);
  if (pl.finished != 0) {
    con.printText("Player " + std::to_string(p) + " finished in");
    con.printNumber(game.timeLimit - pl.finishTime);
    con.printText("seconds", End::Newline);
  } else {
    con.printText("Player " + std::to_string(p) + " did not finish!", End::Newline);
  }
}

// In the 4-colour mode the first colour is the background's, so the 16-colour text colours of
// this screen would turn the background white, red or yellow under the always-white text.
// Mended: there the screen keeps the play screen's black background.
void setTextColor(Game& game, int color) {
  game.con.setColor(game.screenMode == 1 ? game.backgroundColor : color, 1);
}

}  // namespace

int32_t monsterBonus(int numMonsters) {
  if (numMonsters <= 0) return 0;
  if (numMonsters <= 10) return 100 * numMonsters;
  // kept: the bonus table has no entry for exactly 11 monsters, and counts one monster fewer
  // from 12 on.
  if (numMonsters == 11) return 0;
  return 100 * (numMonsters - 1);
}

int32_t mazePoints(const Game& game, int roundMargin) {
  return 100 * std::abs(roundMargin) + 1000 * (game.difficulty - 1) +
         monsterBonus(game.numMonsters) + (game.visibleMazes == kFalse ? 2000 : 0);
}

void showRoundResults(Game& game) {
  Console& con = game.con;
  setTextColor(game, 15);
  con.clearScreen();
  con.drawBox(5, 5, 315, 195);

  const int16_t mazesLeft = static_cast<int16_t>(game.numMazes - game.mazeNumber);

  setTextColor(game, 12);
  con.locate(3, 16);
  if (mazesLeft == 0) {
    con.printText("GAME OVER", End::Newline);
  } else {
    con.printText("Maze #");
    con.printNumber(game.mazeNumber, End::Newline);
  }

  setTextColor(game, 14);
  printPlayerLine(game, 1, 6);

  const int16_t roundMargin =
      static_cast<int16_t>(game.player[1].finishTime - game.player[2].finishTime);
  con.locate(10, 5);
  if (roundMargin == 0) {
    // kept: a tie, also of two players who both failed, gives nobody points.
    con.printText(
        game.numPlayers == 2 ? "Tie maze: nobody wins this round" : "Player 1 loses this round",
        End::Newline);
  } else {
    const int roundWinner = roundMargin > 0 ? 1 : 2;
    con.printText("Player");
    con.printNumber(roundWinner);
    con.printText("wins maze by");
    con.printNumber(std::abs(roundMargin));
    con.printText("seconds!", End::Newline);
    game.player[roundWinner].score += mazePoints(game, roundMargin);
  }

  con.locate(13, 9);
  con.printUsing("Player 1 score: ###,###", game.player[1].score, End::Newline);

  if (game.numPlayers == 2) {
    printPlayerLine(game, 2, 8);
    con.locate(15, 9);
    con.printUsing("Player 2 score: ###,###", game.player[2].score, End::Newline);
  }

  con.clearKeyboardBuffer();

  if (mazesLeft > 0 && game.gameOver == kFalse) {
    con.locate(20, 8);
    con.printText("Number of mazes left:");
    con.printNumber(mazesLeft, End::Newline);
    con.playMusic("MBT190n70n60n50n40");
    con.locate(23, 6);
    con.printText("<Press Spacebar for next maze>", End::Newline);
    ++game.mazeNumber;
    while (con.readKey() != " ") {
    }
    return;
  }

  if (game.numPlayers == 2) {
    const int32_t difference = game.player[1].score - game.player[2].score;
    con.locate(18, 5);
    if (difference == 0) {
      con.printText("EQUAL POINTS - This is a tie game!", End::Newline);
    } else {
      con.printText("PLAYER");
      con.printNumber(difference > 0 ? 1 : 2);
      con.printText("WINS GAME BY");
      con.printNumber(difference > 0 ? difference : -difference);
      con.printText("POINTS!", End::Newline);
    }
  }
  game.gameOver = kTrue;
  con.playMusic("MBT200O1L6EBAEL7A");
}

}  // namespace q2
