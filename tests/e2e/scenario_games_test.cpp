// Whole games through the real program, in-process, with the automatic player at the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "console/keys.h"
#include "maze/maze.h"
#include "support/auto_player.h"

namespace q2::test {
namespace {

// Each test gives a Session a Plan of typed answers and lets the automatic player run the program
// to its end, while hooks look at the live Game. The hooks copy screens, positions and monsters
// into locals, because the game overwrites them as it goes on, and the expectations follow after
// run() returns. A wait hook returns true for a wait it deals with itself and false for the
// others. Expected lines and scores are rebuilt from the recorded finish times, so they hold for
// whatever pace the walker achieves. Screen columns are passed counting from 1.
std::string cols(const Screen& screen, int row, int col, size_t n) {
  return rowText(screen, row).substr(static_cast<size_t>(col - 1), n);
}

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 gives
// 2 and 3.5 gives 4.
int32_t roundHalfEven(double v) {
  return static_cast<int32_t>(std::nearbyint(v));
}

// What the player saw at each result screen (the last one is shown with "Play again?").
struct ResultSeen {
  std::string title, player1, player2, outcome, score1, score2, left, final;
  // Seconds left on the clock when the player got out, not seconds used; 0 means the player did
  // not finish.
  int16_t finish1 = 0, finish2 = 0;
  std::vector<int> frame;  // pixels on the four sides of the outline
  int32_t total1 = 0, total2 = 0;
};

// Takes the text from fixed places on the screen and the raw numbers from the Game at the same
// moment, so a test can check one against the other. Lines that a screen leaves blank come back as
// spaces, which trimmed() turns into an empty string.
ResultSeen readResult(const Game& g) {
  const Screen& s = g.con.screen();
  ResultSeen r;
  r.title = cols(s, 3, 16, 12);
  r.player1 = cols(s, 6, 5, 34);
  r.player2 = cols(s, 8, 5, 34);
  r.outcome = cols(s, 10, 5, 36);
  r.score1 = cols(s, 13, 9, 24);
  r.score2 = cols(s, 15, 9, 24);
  r.left = cols(s, 20, 8, 26);
  r.final = cols(s, 18, 5, 36);
  r.frame = {s.pixel(5, 5),     s.pixel(160, 5),   s.pixel(5, 100),
             s.pixel(315, 100), s.pixel(160, 195), s.pixel(315, 195)};
  r.finish1 = g.player[1].finishTime;
  r.finish2 = g.player[2].finishTime;
  r.total1 = g.player[1].score;
  r.total2 = g.player[2].score;
  return r;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The screen reports time used, while finishTime holds time left: 42 left of 60 reads as finished
// in 18 seconds.
std::string finishLine(int p, int16_t finishTime, int16_t timeLimit) {
  if (finishTime == 0) return "Player " + std::to_string(p) + " did not finish!";
  return "Player " + std::to_string(p) + " finished in " + std::to_string(timeLimit - finishTime) +
         " seconds";
}

std::string scoreLine(int p, int32_t score) {
  // The number is right-aligned in seven columns with a comma before its last three digits: 12300
  // becomes 12,300 with one space before it. This holds up to 999,999; a longer text would make
  // the padding count wrap.
  std::string digits = std::to_string(score);
  if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
  return "Player " + std::to_string(p) + " score: " + std::string(7 - digits.size(), ' ') + digits;
}

// Records the screens a game passes through.
struct Recorder {
  std::vector<ResultSeen> results;
  std::vector<std::string> hallDumps;
  // Counts visits to a phase, not waits within it.
  std::map<Phase, int> entered;
  Phase last = Phase::Other;

  // The hook keeps a pointer to this Recorder, so the Recorder must outlive the run. It also
  // replaces any hook set before; a test that needs its own must save this one and call it.
  void attach(AutoPlayer& player) {
    player.onWait = [this](AutoPlayer& p, Phase phase) {
      // The hook runs at many waits within one phase, so only a change of phase counts as a new
      // visit.
      if (phase != last) {
        ++entered[phase];
        // The last maze's result is on the screen together with the question about another game,
        // so both phases are read. A game of three mazes thus gives three results.
        if (phase == Phase::Results || phase == Phase::PlayAgain) {
          results.push_back(readResult(p.game()));
        }
      }
      if (phase == Phase::HallOfFame) {
        const std::string dump = p.game().con.screen().textDump();
        // A new visit adds an entry and later waits in that visit overwrite it, so each entry ends
        // up as the last look at the table. A table shown, left for the name entry and shown again
        // gives two entries.
        if (hallDumps.empty() || phase != last) hallDumps.push_back(dump);
        hallDumps.back() = dump;
      }
      last = phase;
      return false;
    };
  }
};

TEST(GameScenario, OnePlayerThreeVisibleMazesFromTitleToCredits) {
  const std::string dir = freshTempDir("one_player");
  HeadlessOptions headless;
  // Two lock flags are set on purpose: they must be off during the rounds and back as they were
  // when the program ends.
  headless.lockFlags = kbflag::kCapsLock | kbflag::kNumLock;
  Plan plan;
  plan.titleKeys = {"a"};
  // The answers are players, difficulty, mazes, monsters and whether mazes are visible, followed
  // by the name for the hall of fame.
  plan.lines = {"1", "1", "3", "0", "y", "Ada"};
  plan.moveIntervalMs = 90;
  Session session(plan, {}, headless);
  session.game.scoreFile = dir + "/SCORE.DAT";
  Recorder seen;
  seen.attach(session.player);
  std::vector<uint8_t> flagsInRound;
  session.player.onRoundStart = [&](AutoPlayer& p) {
    flagsInRound.push_back(p.game().con.keyboardFlags());
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  // The streamed front() is evaluated only when the expectation fails, so an empty log is not
  // read.
  EXPECT_TRUE(session.player.mazeFaultLog().empty()) << session.player.mazeFaultLog().front();
  EXPECT_EQ(session.player.roundsStarted(), 3);
  EXPECT_EQ(flagsInRound, std::vector<uint8_t>(3, 0));
  EXPECT_EQ(session.con.keyboardFlags(), headless.lockFlags);
  EXPECT_EQ(seen.entered[Phase::Credits], 1);

  const Game& g = session.game;
  EXPECT_EQ(g.timeLimit, 60);
  ASSERT_EQ(seen.results.size(), 3u);
  int32_t total = 0;
  for (size_t i = 0; i < 3; ++i) {
    const ResultSeen& r = seen.results[i];
    SCOPED_TRACE("maze " + std::to_string(i + 1));
    ASSERT_GT(r.finish1, 0) << "the walker should finish a maze without monsters";
    // With difficulty 1, no monsters and visible mazes there is no bonus, just 100 points for each
    // second left. The score line shows the running total, also on the last screen.
    total += 100 * r.finish1;
    EXPECT_EQ(trimmed(r.title), i == 2 ? "GAME OVER" : "Maze # " + std::to_string(i + 1));
    EXPECT_EQ(trimmed(r.player1), finishLine(1, r.finish1, 60));
    EXPECT_EQ(trimmed(r.outcome),
              "Player 1 wins maze by " + std::to_string(r.finish1) + " seconds!");
    EXPECT_EQ(trimmed(r.score1), scoreLine(1, total));
    EXPECT_EQ(trimmed(r.left), i == 2 ? "" : "Number of mazes left: " + std::to_string(2 - i));
    EXPECT_EQ(trimmed(r.final), "") << "a one-player game has no final line";
    EXPECT_EQ(r.frame, std::vector<int>(6, 15)) << "the white outline of the result screen";
  }

  // After the last maze the total is replaced by the average per maze: 4100, 4000 and 4000 add up
  // to 12100, and a third of that is kept as 4033.
  const int32_t average = roundHalfEven(total / 3.0);
  EXPECT_EQ(g.player[1].score, average);
  std::string expected = "\"Ada\"," + std::to_string(average);
  for (int k = 1; k <= 9; ++k) expected += ",\"Player-" + std::to_string(k) + "\",0";
  EXPECT_EQ(readFile(g.scoreFile), expected + "\r\n");

  ASSERT_EQ(seen.hallDumps.size(), 2u) << "the table is shown before and after the name";
  // Player-10 tells the two tables apart: it is the last default entry and drops out once Ada is
  // entered.
  EXPECT_NE(seen.hallDumps[0].find("Player-10"), std::string::npos);
  EXPECT_EQ(seen.hallDumps[1].find("Player-10"), std::string::npos);
  EXPECT_NE(seen.hallDumps[1].find("Ada"), std::string::npos);
  const Screen& screen = g.con.screen();
  // The program must hand the screen back in text mode, with colour 7 on 0.
  EXPECT_EQ(screen.mode(), 0);
  EXPECT_EQ(screen.foreground(), 7);
  EXPECT_EQ(screen.background(), 0);
}

TEST(GameScenario, TwoPlayersHiddenMazesWithMonsters) {
  const std::string dir = freshTempDir("two_players");
  Plan plan;
  // Two players, difficulty 3, two mazes, two monsters, and n for hidden mazes.
  plan.lines = {"2", "3", "2", "2", "n"};
  plan.moveIntervalMs = 70;
  Session session(plan);
  session.game.scoreFile = dir + "/SCORE.DAT";
  Recorder seen;
  seen.attach(session.player);
  std::vector<std::string> ringProblems;
  session.player.onRoundStart = [&](AutoPlayer& p) {
    const Game& g = p.game();
    const Screen& s = g.con.screen();
    // The upper left post of a cell. The post at x+1, y+1 is therefore also the lower right one of
    // cell x,y.
    auto corner = [&](int x, int y) {
      return s.pixel(8 * x + g.mazeOriginX, 8 * y + g.mazeOriginY);
    };
    // Only the border ring is drawn: its corner posts show, inner ones do not.
    for (int x = 1; x <= g.mazeWidth; ++x) {
      if (corner(x, 1) != g.wallColor) ringProblems.push_back("top post " + std::to_string(x));
    }
    // The border cells own the posts at 1 and 2 and, on the far side, at the width and one beyond
    // it. Counting from 3 to one less than the width leaves just the posts that no border cell
    // touches, and rows work the same way.
    for (int y = 3; y <= g.mazeHeight - 1; ++y) {
      for (int x = 3; x <= g.mazeWidth - 1; ++x) {
        if (corner(x, y) == g.wallColor) {
          ringProblems.push_back("inner post at " + std::to_string(x) + "," + std::to_string(y));
        }
      }
    }
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  EXPECT_TRUE(session.player.mazeFaultLog().empty()) << session.player.mazeFaultLog().front();
  EXPECT_TRUE(ringProblems.empty()) << ringProblems.front();

  const Game& g = session.game;
  EXPECT_EQ(g.timeLimit, 60);
  ASSERT_EQ(seen.results.size(), 2u);
  // Indexed by player number, so slot 0 stays unused.
  int32_t total[3] = {0, 0, 0};
  bool player2Finished = false;
  for (size_t i = 0; i < 2; ++i) {
    const ResultSeen& r = seen.results[i];
    SCOPED_TRACE("maze " + std::to_string(i + 1));
    player2Finished |= r.finish2 > 0;
    EXPECT_EQ(trimmed(r.player1), finishLine(1, r.finish1, g.timeLimit));
    EXPECT_EQ(trimmed(r.player2), finishLine(2, r.finish2, g.timeLimit));
    // A player who did not finish counts as 0 seconds left. If neither got out the margin is 0 and
    // the maze is a tie.
    const int margin = r.finish1 - r.finish2;
    if (margin == 0) {
      EXPECT_EQ(trimmed(r.outcome), "Tie maze: nobody wins this round");
    } else {
      const int winner = margin > 0 ? 1 : 2;
      EXPECT_EQ(trimmed(r.outcome), "Player " + std::to_string(winner) + " wins maze by " +
                                        std::to_string(std::abs(margin)) + " seconds!");
      // Difficulty 3, two monsters, hidden maze.
      total[winner] += 100 * std::abs(margin) + 2000 + 200 + 2000;
    }
    EXPECT_EQ(r.total1, total[1]);
    EXPECT_EQ(r.total2, total[2]);
    EXPECT_EQ(trimmed(r.score1), scoreLine(1, total[1]));
    EXPECT_EQ(trimmed(r.score2), scoreLine(2, total[2]));
  }
  // The checks above would also pass if player 2 had stood still throughout, so this makes sure
  // that the second set of keys worked.
  EXPECT_TRUE(player2Finished) << "E, S, D and F should have walked player 2 out";
  const int32_t lead = total[1] - total[2];
  EXPECT_EQ(trimmed(seen.results[1].final),
            lead == 0 ? "EQUAL POINTS - This is a tie game!"
                      : "PLAYER " + std::to_string(lead > 0 ? 1 : 2) + " WINS GAME BY " +
                            std::to_string(std::abs(lead)) + " POINTS!");
}

// Difficulty 9 gives 20 seconds a maze: the first maze times out, the second is paused and then
// quit; the next game starts from the dialog's defaults with scores from 0.
TEST(GameScenario, TimeOutPauseQuitAndPlayAgain) {
  const std::string dir = freshTempDir("time_out");
  Plan plan;
  // The first five answers set up the first game; the five empty ones accept each default in the
  // second.
  plan.lines = {"1", "9", "3", "0", "y", "", "", "", "", ""};
  plan.playAgain = {"y", "n"};
  Session session(plan);
  session.game.scoreFile = dir + "/SCORE.DAT";
  Recorder seen;
  seen.attach(session.player);
  // Saved before the hook is replaced below, so that the new one can call it first and the results
  // are still collected.
  auto recorder = session.player.onWait;

  std::string statusAtNine, pausedRow;
  int16_t timeAtPause = -1, timeAfterPause = -1;
  std::pair<int, int> atPause{}, afterResume{};
  std::vector<std::string> secondDialog;
  int16_t scoreAtSecondGame = -1;
  double pausedAt = 0;
  // The second maze is driven through these steps in order: pause, resume, ask to quit and refuse,
  // ask again and accept. Each branch below acts on one step and moves to the next, so a key is
  // not sent twice for the same purpose.
  enum { Start, Pausing, Resumed, AskedNo, AskedYes } step = Start;

  session.player.onRoundStart = [&](AutoPlayer& p) {
    // The player stands still in the first two rounds. That lets the first run out of time, and in
    // the second a change of position could come only from the keys sent by this test.
    p.walking = p.roundsStarted() != 1 && p.roundsStarted() != 2;
    if (p.roundsStarted() == 3) scoreAtSecondGame = static_cast<int16_t>(p.game().player[1].score);
  };
  session.player.onWait = [&](AutoPlayer& p, Phase phase) {
    recorder(p, phase);
    Game& g = p.game();
    // At row 18 the last question is being asked and the earlier ones are still above it, so one
    // look catches the whole dialog. Two rounds have started by then, which tells it from the
    // first dialog.
    if (phase == Phase::Prompt && p.roundsStarted() == 2 && secondDialog.empty() &&
        g.con.screen().cursorRow() == 18) {
      for (int row = 6; row <= 19; ++row)
        secondDialog.push_back(trimmed(rowText(g.con.screen(), row)));
    }
    // The first moment with a single digit: if the 10 were not fully overwritten, its 0 would
    // still stand behind the 9.
    if (p.roundsStarted() == 1 && phase == Phase::Round && g.timeLeft == 9 &&
        statusAtNine.empty()) {
      statusAtNine = rowText(g.con.screen(), 1).substr(0, 20);
    }
    if (p.roundsStarted() != 2) return false;
    const double t = p.seconds();
    // The limit is 20 seconds, so at 18 the clock is known to be running before the pause.
    if (step == Start && phase == Phase::Round && g.timeLeft == 18) {
      timeAtPause = g.timeLeft;
      atPause = {g.player[1].x, g.player[1].y};
      p.press("p");
      step = Pausing;
      pausedAt = t;
      return true;
    }
    if (step == Pausing && phase == Phase::Paused) {
      pausedRow = rowText(g.con.screen(), 2);
      // Holding the pause for five seconds gives a countdown that had not stopped time to show it.
      if (t - pausedAt < 5) return true;
      // An arrow ends the pause; it must not also move the player.
      for (int d = kUp; d <= kRight; ++d) {
        static const char* names[] = {"", "up", "down", "left", "right"};
        const MazeCell& c = g.maze(g.player[1].x, g.player[1].y);
        const int16_t side[] = {0, c.up, c.down, c.left, c.right};
        // An open side is chosen because a key towards a wall would move nobody and prove nothing.
        if (side[d] == 0) {
          p.press(names[d]);
          break;
        }
      }
      step = Resumed;
      return true;
    }
    // The key queue is asked first, so that the position is read after the arrow has been taken.
    if (step == Resumed && phase == Phase::Round && p.idleQueue()) {
      timeAfterPause = g.timeLeft;
      afterResume = {g.player[1].x, g.player[1].y};
      p.press("q");
      step = AskedNo;
      return true;
    }
    if (step == AskedNo && phase == Phase::QuitAsked) {
      p.press("n");
      // The first answer was no, so the round must go on before quitting is asked for again.
      step = AskedYes;
      return true;
    }
    if (step == AskedYes && phase == Phase::Round && p.idleQueue()) {
      p.press("q");
      return true;
    }
    if (step == AskedYes && phase == Phase::QuitAsked) {
      // The capital letter must be accepted as well as the small one.
      p.press("shift+y");
      return true;
    }
    return false;
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  // Two rounds of the first game, whose third maze is not reached, and one of the second game.
  EXPECT_EQ(session.player.roundsStarted(), 3);

  EXPECT_EQ(statusAtNine, "  Time left: 9      ") << "no stale digit after 10";
  EXPECT_EQ(pausedRow.substr(0, 36), std::string(13, ' ') + "* PAUSED *" + std::string(13, ' '));
  EXPECT_EQ(timeAfterPause, timeAtPause) << "the countdown runs while paused";
  EXPECT_EQ(afterResume, atPause) << "the key that ended the pause moved the player";

  ASSERT_EQ(seen.results.size(), 3u);
  EXPECT_EQ(trimmed(seen.results[0].player1), "Player 1 did not finish!");
  EXPECT_EQ(trimmed(seen.results[0].outcome), "Player 1 loses this round");
  EXPECT_EQ(trimmed(seen.results[0].score1), scoreLine(1, 0));
  // A game that ran its course would have GAME OVER as its last title.
  EXPECT_EQ(trimmed(seen.results[1].title), "Maze # 2") << "a quit shows the maze it ended";
  EXPECT_EQ(trimmed(seen.results[1].left), "") << "a quit ends the game";

  // Rows 6 to 19 of the screen, three for each question, so the defaults stand at indexes 1, 4, 7,
  // 10 and 13.
  ASSERT_EQ(secondDialog.size(), 14u);
  EXPECT_EQ(secondDialog[0], "                      How many players? (1 or 2)");
  EXPECT_EQ(secondDialog[1], "                   Default is 1");
  EXPECT_EQ(secondDialog[4], "                   Default is 1");
  EXPECT_EQ(secondDialog[7], "                   Default is 1");
  EXPECT_EQ(secondDialog[10], "                   Default is 0");
  EXPECT_EQ(secondDialog[13], "                   Default is YES");
  EXPECT_EQ(scoreAtSecondGame, 0);
  EXPECT_EQ(session.game.difficulty, 1);
  EXPECT_EQ(session.game.timeLimit, 60);
}

// Monsters stay from game to game while their number does not change; a one-player game after
// a two-player one ignores E, S, D and F.
TEST(GameScenario, PlayAgainKeepsMonstersAndDropsPlayerTwoKeys) {
  const std::string dir = freshTempDir("play_again");
  Plan plan;
  // Three games of one maze: two players with three monsters, one player with the same number, and
  // one player with two.
  plan.lines = {"2", "1", "1", "3", "y", "1", "1", "1", "3", "y", "1", "1", "1", "2", "y"};
  plan.playAgain = {"y", "y", "n"};
  Session session(plan);
  session.game.scoreFile = dir + "/SCORE.DAT";

  std::vector<Monster> leftByFirst, foundBySecond;
  int16_t countLeft = 0, countFound = 0;
  std::vector<int> before, after;
  // Player 2 is included although absent from the second game, since that is the one a stray key
  // would move.
  auto positions = [](const Game& g) {
    return std::vector<int>{g.player[1].x, g.player[1].y, g.player[2].x, g.player[2].y,
                            g.player[2].finished};
  };
  int sizeInThird = -1;
  int pressedAt = 0;
  session.player.onRoundStart = [&](AutoPlayer& p) {
    Game& g = p.game();
    if (p.roundsStarted() == 2) {
      countFound = g.monsterCount;
      // The list counts from 1 up to hi(). It is copied before the monsters have had time to move
      // in the new round.
      for (int m = 1; m <= g.monsters.hi(); ++m) foundBySecond.push_back(g.monsters[m]);
      // With the walker off, the keys pressed below are the only ones that could move a player.
      p.walking = false;
    } else {
      p.walking = true;
    }
  };
  session.player.onWait = [&](AutoPlayer& p, Phase phase) {
    Game& g = p.game();
    // Taken while the question is on the screen, which is the last look at the list before the
    // next game sets itself up.
    if (phase == Phase::PlayAgain && p.roundsStarted() == 1 && leftByFirst.empty()) {
      countLeft = g.monsterCount;
      for (int m = 1; m <= g.monsters.hi(); ++m) leftByFirst.push_back(g.monsters[m]);
    }
    if (phase == Phase::Round && p.roundsStarted() == 2 && !p.walking) {
      if (pressedAt == 0) {
        before = positions(g);
        for (const char* k : {"e", "s", "d", "f", "e", "f"}) p.press(k);
        // From here pressedAt counts waits. It starts at 1 and passes 50 on the fiftieth wait with
        // an empty queue, which leaves the game ample time to act on the keys before positions are
        // compared. The walker then finishes the round.
        pressedAt = 1;
      } else if (p.idleQueue() && ++pressedAt > 50) {
        after = positions(g);
        p.walking = true;
      }
      return true;
    }
    if (phase == Phase::PlayAgain && p.roundsStarted() == 3) sizeInThird = g.monsters.hi();
    return false;
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  EXPECT_TRUE(session.player.mazeFaultLog().empty()) << session.player.mazeFaultLog().front();
  ASSERT_EQ(leftByFirst.size(), 3u);
  EXPECT_EQ(countLeft, 3);
  EXPECT_EQ(countFound, 3);
  ASSERT_EQ(foundBySecond.size(), 3u);
  for (size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(foundBySecond[m].x, leftByFirst[m].x) << "monster " << m + 1;
    EXPECT_EQ(foundBySecond[m].y, leftByFirst[m].y) << "monster " << m + 1;
    // Direction is compared too, so a monster placed anew on the same cell would still be likely
    // to show.
    EXPECT_EQ(foundBySecond[m].direction, leftByFirst[m].direction) << "monster " << m + 1;
  }
  EXPECT_EQ(after, before) << "E, S, D or F moved something in a one-player game";
  EXPECT_EQ(sizeInThird, 2) << "a new number of monsters starts a new list";
}

// A list kept from a difficulty-9 maze (36 columns) into a difficulty-1 game (20 columns): the
// monsters beyond the new right edge must never be used to read the grid or be drawn there.
TEST(GameScenario, MonstersFromAWiderMazeStayInsideTheNarrowerOne) {
  const std::string dir = freshTempDir("wider_maze");
  Plan plan;
  // Both games ask for eight monsters, which is what keeps the list. Only the difficulty changes,
  // and with it the width.
  plan.lines = {"1", "9", "1", "8", "y", "1", "1", "1", "8", "y"};
  plan.playAgain = {"y", "n"};
  Session session(plan);
  session.game.scoreFile = dir + "/SCORE.DAT";
  int beyondEdge = 0;
  std::vector<std::string> strays;
  session.player.onRoundStart = [&](AutoPlayer& p) {
    // Let the monsters of the wide maze spread out before the first game ends.
    p.walking = p.roundsStarted() == 2;
    if (p.roundsStarted() != 2) return;
    const Game& g = p.game();
    // Each comparison adds 1 or 0, so this counts the carried monsters that stand right of the new
    // edge as the round starts.
    for (int m = 1; m <= g.monsterCount; ++m) beyondEdge += g.monsters[m].x > g.mazeWidth;
  };
  session.player.onWait = [&](AutoPlayer& p, Phase phase) {
    const Game& g = p.game();
    if (phase == Phase::Round && p.roundsStarted() == 2 && g.monsterCount > 0) {
      for (int m = 1; m <= g.monsterCount; ++m) {
        const Monster& mon = g.monsters[m];
        // Inactive monsters may keep a position outside. Nothing is counted until the clock has
        // ticked once, because carried monsters can still stand outside at the very start.
        if (mon.active && !insideMaze(g, mon.x, mon.y) && g.timeLeft < g.timeLimit) {
          strays.push_back(std::to_string(m) + " at " + std::to_string(mon.x) + "," +
                           std::to_string(mon.y));
        }
      }
    }
    return false;
  };

  ASSERT_TRUE(session.run()) << session.stuck;
  EXPECT_EQ(session.status, 0);
  EXPECT_TRUE(session.player.mazeFaultLog().empty()) << session.player.mazeFaultLog().front();
  // If no monster had been carried past the edge, an empty list of strays would prove nothing.
  EXPECT_GT(beyondEdge, 0) << "the scenario should carry monsters beyond the new edge";
  EXPECT_TRUE(strays.empty()) << "monster " << strays.front();
}

}  // namespace
}  // namespace q2::test
