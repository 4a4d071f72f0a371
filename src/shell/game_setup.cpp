// The set-up of a game: key bindings, scores, colours, time limit, monster speed, maze size.
#include <algorithm>
#include <cmath>

#include "shell/shell.h"

namespace q2 {

namespace {

constexpr int kDifficultyRows = static_cast<int>(difficultyTable.size());

}  // namespace

void setUpGame(Game& game) {
  Console& con = game.con;
  con.defineKey(15, 0, 25);
  con.defineKey(16, 0, 16);
  con.defineKey(21, 128, 72);
  con.defineKey(22, 128, 75);
  con.defineKey(23, 128, 77);
  con.defineKey(24, 128, 80);

  // The handlers hold a reference to game, so it must outlive them. Keys 21 to 24 lead to the same
  // four moves as 11 to 14.
  con.onKey(11, [&game] { onDirectionKey(game, 1, kUp); });
  con.onKey(12, [&game] { onDirectionKey(game, 1, kLeft); });
  con.onKey(13, [&game] { onDirectionKey(game, 1, kRight); });
  con.onKey(14, [&game] { onDirectionKey(game, 1, kDown); });
  con.onKey(15, [&game] { onPauseKey(game); });
  con.onKey(16, [&game] { onQuitKey(game); });
  con.onKey(21, [&game] { onDirectionKey(game, 1, kUp); });
  con.onKey(22, [&game] { onDirectionKey(game, 1, kLeft); });
  con.onKey(23, [&game] { onDirectionKey(game, 1, kRight); });
  con.onKey(24, [&game] { onDirectionKey(game, 1, kDown); });

  // Only registers the tick; playRound turns the timer on and off around each maze.
  con.onTimer(1, [&game] { onTimerTick(game); });

  if (game.numPlayers == 2) {
    con.defineKey(17, 0, 18);
    con.defineKey(18, 0, 32);
    con.defineKey(19, 0, 31);
    con.defineKey(20, 0, 33);
    con.onKey(17, [&game] { onDirectionKey(game, 2, kUp); });
    con.onKey(18, [&game] { onDirectionKey(game, 2, kDown); });
    con.onKey(19, [&game] { onDirectionKey(game, 2, kLeft); });
    con.onKey(20, [&game] { onDirectionKey(game, 2, kRight); });
  } else {
    // A binding left over from a two-player game would let E, S, D and F steer nobody's marker.
    for (int n = 17; n <= 20; ++n) {
      con.defineKey(n, 0, 0);
      con.onKey(n, {});
    }
  }

  // Both players are reset, even in a one-player game. playRound clears the finish fields again
  // for each maze but does not touch score.
  for (int p = 1; p <= 2; ++p) {
    game.player[p].score = 0;
    game.player[p].finishTime = 0;
    game.player[p].finished = 0;
  }

  // The else branch serves mode 1, which runProgram falls back to when mode 7 cannot be set.
  if (game.screenMode == 7) {
    game.wallColor = 7;
    game.player[1].color = 10;
    game.player[2].color = 13;
    game.monsterColor = 12;
    game.backgroundColor = 1;
  } else {
    game.wallColor = 3;
    game.player[1].color = 1;
    game.player[2].color = 2;
    game.monsterColor = 3;
    game.backgroundColor = 0;
  }

  game.gameOver = kFalse;
  game.mazeNumber = 1;
  // Harder games get less time, and each monster adds 5 seconds: difficulty 3 with 2 monsters
  // gives 65 - 15 + 10 = 60.
  game.timeLimit = static_cast<int16_t>(65 - 5 * game.difficulty + 5 * game.numMonsters);

  switch (game.difficulty) {
    case 1:
      game.monsterInterval = 0.6f;
      break;
    case 2:
    case 3:
      game.monsterInterval = 0.5f;
      break;
    case 4:
    case 5:
      game.monsterInterval = 0.4f;
      break;
    case 6:
    case 7:
      game.monsterInterval = 0.3f;
      break;
    case 8:
    case 9:
      game.monsterInterval = 0.2f;
      break;
    // A difficulty outside 1 to 9 keeps the interval it had.
    default:
      break;
  }

  // Each pass overwrites the one before, so the last row visited wins: difficulty 3 ends on index
  // 2. Beyond the table's end its last row is used, and a difficulty below 1 leaves the sizes as
  // they were.
  const int rows = std::min<int>(game.difficulty, kDifficultyRows);
  for (int r = 0; r < rows; ++r) {
    game.mazeWidth = difficultyTable[r].mazeWidth;
    game.mazeHeight = difficultyTable[r].mazeHeight;
    game.minPathLength = difficultyTable[r].minPathLength;
    game.maxRunLength = difficultyTable[r].maxRunLength;
  }

  // Must follow the loop that sets the size. Cells are 8 pixels wide, and half the spare room goes
  // before the maze: a width of 20 gives 17.5 * 8 / 2 + 1 = 71.
  game.mazeOriginX = static_cast<int16_t>(std::nearbyint((37.5 - game.mazeWidth) * 8 / 2 + 1));
  game.mazeOriginY = static_cast<int16_t>(std::nearbyint((22.5 - game.mazeHeight) * 8 / 2 + 1));
}

}  // namespace q2
