/*
 * Runs showHallOfFame and insertionRank against tables written into temporary folders and checks
 * the bytes, screen rows, player scores and error texts they leave. Keys, typed names and stops
 * are scheduled on a headless frontend before the call, because showHallOfFame then runs straight
 * through to a normal return, a QuitRequest or a FatalError. A stop leaves the screen to be read;
 * two final keys instead carry the game past the table and the credits. Tests of competing or
 * failing saves hook the frontend's atMoment callback, which is called at named points of the file
 * work, to start a second game, release a lock or throw there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "results/results.h"
#include "results/score_file.h"
#include "results_test_support.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

using testing_support::filesIn;
using testing_support::InterleavingFrontend;
using testing_support::readBytes;
using testing_support::rowText;
using testing_support::TempDir;
using testing_support::TimeLimit;
using testing_support::writeBytes;

// The table format is ten pairs of quoted name and bare score on a single line ended by CR LF,
// best score first.
const std::string kDefaultFile =
    "\"Player-1\",0,\"Player-2\",0,\"Player-3\",0,\"Player-4\",0,\"Player-5\",0,"
    "\"Player-6\",0,\"Player-7\",0,\"Player-8\",0,\"Player-9\",0,\"Player-10\",0\r\n";

// Builds the same one-line format as kDefaultFile: {"Ann", 5} and {"Bo", 3} become "Ann",5,"Bo",3
// and CR LF. Names go in unescaped, so a quote in one would break the line.
std::string tableFile(const std::vector<std::pair<std::string, int>>& entries) {
  std::string line;
  for (const auto& [name, score] : entries) {
    // Only the first entry finds the line empty and so gets no comma before its opening quote.
    line += (line.empty() ? "\"" : ",\"") + name + "\"," + std::to_string(score);
  }
  return line + "\r\n";
}

// A table every average of these tests misses: its tenth entry is high.
const std::string kHighTable = tableFile({{"Ann", 30000},
                                          {"Bo", 29000},
                                          {"Cy", 28000},
                                          {"Di", 27000},
                                          {"Ed", 26000},
                                          {"Flo", 25000},
                                          {"Gus", 24000},
                                          {"Hal", 23000},
                                          {"Ida", 22000},
                                          {"Jo", 21000}});

// Gives a test a new folder, so no table exists until the test writes one or showHallOfFame makes
// the default.
class HallOfFameTest : public ::testing::Test {
 protected:
  HallOfFameTest() : con(fe), game(con) {
    file = dir.path() / "SCORE.DAT";
    game.scoreFile = file.string();
  }

  // Sets totals over the whole maze set, not averages; showHallOfFame divides them itself. It
  // makes a game of two players even when p2 is 0, and players count from 1.
  void totals(int32_t p1, int32_t p2, int16_t mazes) {
    game.player[1].score = p1;
    game.player[2].score = p2;
    game.numPlayers = 2;
    game.numMazes = mazes;
  }

  // Returns the text of the FatalError that ended the run, or a marker that shows up readably in a
  // failed comparison. A QuitRequest is not caught here, so a script used with this must not end
  // in a stop.
  std::string message() {
    try {
      showHallOfFame(game);
    } catch (const FatalError& e) {
      return e.message;
    }
    return "(no error)";
  }

  TempDir dir;
  std::filesystem::path file;
  // A screen that waits for ever fails with itself.
  InterleavingFrontend fe{{}, {.budget = 120}};
  // Members are built in the order declared, whatever the constructor's list says: con takes fe
  // and game takes con, so the three must stay in this order.
  Console con;
  Game game;
};

TEST_F(HallOfFameTest, FirstRunWritesTheDefaultTableAndShowsIt) {
  totals(0, 0, 3);
  fe.stopAt(1);  // the run ends at the table's key wait, leaving the table on the screen
  EXPECT_THROW(showHallOfFame(game), QuitRequest);
  const std::string bytes = readBytes(file);
  // Nine entries of 13 bytes, their commas included, make 117; the tenth has a longer name but no
  // comma, 13 more; CR LF brings it to 132.
  EXPECT_EQ(bytes.size(), 132u);
  EXPECT_EQ(bytes, kDefaultFile);
  EXPECT_EQ(rowText(con, 3), std::string(21, ' ') + "Quorv-2 Hall of Fame Top 10 Scores");
  // Rank n stands on row n + 6, so ranks 1 and 10 are on rows 7 and 16.
  EXPECT_EQ(rowText(con, 7), std::string(21, ' ') + "Player-1          -        0");
  EXPECT_EQ(rowText(con, 16), std::string(21, ' ') + "Player-10         -        0");
  EXPECT_EQ(rowText(con, 18), std::string(21, ' ') + "No One Wins this Maze Set.");
  EXPECT_EQ(rowText(con, 22), "");
}

TEST_F(HallOfFameTest, TotalsBecomeAveragesRoundedHalfToEven) {
  struct Case {
    int32_t total;
    int16_t mazes;
    int32_t average;
    const char* row18;
    const char* row19;
  };
  // 1300 / 8 is 162.5 and goes down to the even 162, while 1100 / 8 is 137.5 and goes up to the
  // even 138; rounding halves one way would fail one of the two. A total of 5 over 8 mazes stays
  // 5, not 0.625 rounded to 1: a total that small is left undivided.
  const Case cases[] = {
      {1300, 8, 162, "Player #1 Wins Maze Set.", "Your Average Score For 8 Mazes Was 162"},
      {1100, 8, 138, "Player #1 Wins Maze Set.", "Your Average Score For 8 Mazes Was 138"},
      {100, 99, 1, "No One Wins this Maze Set.", "Your Average Score For 99 Mazes Was 1"},
      {5, 8, 5, "No One Wins this Maze Set.", "Your Average Score For 8 Mazes Was 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    // None of the averages reaches the tenth score of 21000, so no name is asked for and the stop
    // at 1 falls at the table's key wait.
    writeBytes(file, kHighTable);
    // A frontend, console and game of its own keep the stop and the screen of one case out of the
    // next.
    HeadlessFrontend frontend;
    Console console(frontend);
    Game g(console);
    g.scoreFile = file.string();
    g.numPlayers = 1;
    g.numMazes = c.mazes;
    g.player[1].score = c.total;
    frontend.stopAt(1);
    EXPECT_THROW(showHallOfFame(g), QuitRequest);
    // The average replaces the total in the player's own score, so a second call on the same game
    // would start from the average.
    EXPECT_EQ(g.player[1].score, c.average);
    EXPECT_EQ(rowText(console, 18), std::string(21, ' ') + c.row18);
    EXPECT_EQ(rowText(console, 19), std::string(21, ' ') + c.row19);
    EXPECT_EQ(readBytes(file), kHighTable);
  }
}

TEST_F(HallOfFameTest, NobodyQualifyingLeavesTheFileAsItWas) {
  writeBytes(file, kHighTable);
  totals(2000 * 4, 2000 * 4, 4);  // equal averages: no winner line
  fe.keyAt(1, "x");
  fe.keyAt(2, "f1");  // a key of two characters ends the credits too
  showHallOfFame(game);
  EXPECT_EQ(readBytes(file), kHighTable);
  // No lock file either: without a qualifying score nothing is saved, while the tests that do save
  // find SCORE.DAT.lock left beside the table.
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT");
}

// Rank 0 means no place. The tenth score must be beaten outright, whatever the rest of the table
// holds: with 600 in tenth place a 500 gets 0 although rank 2 has only 100. Among equals the new
// score goes just after the first, so 500 against 900, 500, 500, 300 ranks 3, ahead of the second
// 500.
TEST(InsertionRank, FollowsTheRule) {
  struct Case {
    const char* what;
    std::vector<int16_t> scores;  // ranks 1..10
    int16_t newScore;
    int rank;
  };
  const Case cases[] = {
      {"best score", {900, 800, 700, 600, 500, 400, 300, 200, 100, 0}, 950, 1},
      {"between two", {900, 800, 700, 600, 500, 400, 300, 200, 100, 0}, 650, 4},
      {"equal to the first goes below it",
       {900, 800, 700, 600, 500, 400, 300, 200, 100, 0},
       900,
       2},
      {"below the highest of equal scores", {900, 500, 500, 300, 0, 0, 0, 0, 0, 0}, 500, 3},
      {"just above the tenth", {900, 800, 700, 600, 500, 400, 300, 200, 100, 0}, 1, 10},
      {"equal to the tenth does not qualify",
       {900, 800, 700, 600, 500, 400, 300, 200, 100, 50},
       50,
       0},
      {"below the tenth", {900, 800, 700, 600, 500, 400, 300, 200, 100, 50}, 20, 0},
      {"an unordered table ranks by the first fitting place",
       {100, 900, 800, 700, 600, 500, 400, 300, 200, 50},
       500,
       1},
      {"an unordered table with a high tenth finds no rank",
       {900, 100, 800, 700, 600, 500, 400, 300, 200, 600},
       500,
       0},
  };
  for (const Case& c : cases) {
    // Ranks index the table directly, so it has eleven elements with element 0 left unused, and
    // score k - 1 of the case goes to rank k.
    std::array<HallOfFameEntry, 11> table{};
    for (int k = 1; k <= 10; ++k) table[k].score = c.scores[k - 1];
    EXPECT_EQ(insertionRank(table, c.newScore), c.rank) << c.what;
  }
}

TEST_F(HallOfFameTest, EmptyNamesAreRefusedWithATone) {
  writeBytes(file, kDefaultFile);
  totals(1500, 0, 1);
  // The first Enter comes with nothing typed and the one at 5 after three blanks; both must be
  // refused, and only the name typed at 7 is taken.
  fe.keyAt(2, "enter");
  fe.typeAt(4, "   ");
  fe.keyAt(5, "enter");
  fe.typeAt(7, "Ann");
  fe.keyAt(8, "enter");
  // One key leaves the table and the other the credits; without both the script would run dry
  // before showHallOfFame returned.
  fe.keyAt(10, "x");
  fe.keyAt(11, "x");
  showHallOfFame(game);
  EXPECT_EQ(game.hallOfFame[1].name, "Ann");
  EXPECT_EQ(game.hallOfFame[1].score, 1500);
  EXPECT_EQ(game.hallOfFame[2].name, "Player-1");

  // A refusal is recognised by its tone of 800 hertz on channel 0. Two are expected, one for each
  // unusable name.
  std::vector<double> refusals;
  for (const Tone& t : fe.tones()) {
    if (t.channel == 0 && t.hertz == 800) refusals.push_back(t.start);
  }
  ASSERT_EQ(refusals.size(), 2u);
  for (double at : refusals) {
    // Looks for a channel 1 tone starting within a second of the refusal, which shows that the
    // entry's tune starts over and does not stay silent.
    const bool tuneAgain = std::any_of(fe.tones().begin(), fe.tones().end(), [&](const Tone& t) {
      return t.channel == 1 && t.start >= at && t.start < at + 1.0;
    });
    EXPECT_TRUE(tuneAgain) << "no tune after the tone at " << at;
  }
  // The 20 bytes cover the new entry and the start of the next, so they show both that Ann is
  // first and that Player-1 moved down rather than being overwritten.
  EXPECT_EQ(readBytes(file).substr(0, 20), "\"Ann\",1500,\"Player-1");
}

// The comma separates fields in the file, and an unquoted one in the typed line makes the entry
// ask again. The stop at 4 finds the second entry still empty, so nothing is saved.
TEST_F(HallOfFameTest, CommaInANameAsksAgain) {
  writeBytes(file, kDefaultFile);
  totals(1500, 0, 1);
  fe.typeAt(2, "Smith, John");
  fe.keyAt(3, "enter");
  fe.stopAt(4);
  EXPECT_THROW(showHallOfFame(game), QuitRequest);
  EXPECT_EQ(rowText(con, 23), "Redo from start");
  EXPECT_EQ(readBytes(file), kDefaultFile);
}

// Both averages, 3000 and 5000, beat the zeros of the default table, yet one name is asked for and
// one entry stored, the higher. Quotes delimit names in the file, so those typed become
// apostrophes. Player-10 drops off the end.
TEST_F(HallOfFameTest, HigherOfTwoQualifyingScoresIsStoredWithQuotesAsApostrophes) {
  writeBytes(file, kDefaultFile);
  totals(3000, 5000, 1);
  fe.typeAt(2, "Al \"Ace\" B");
  fe.keyAt(3, "enter");
  fe.keyAt(5, "x");
  fe.keyAt(6, "x");
  showHallOfFame(game);
  EXPECT_EQ(game.hallOfFame[1].name, "Al 'Ace' B");
  EXPECT_EQ(readBytes(file),
            "\"Al 'Ace' B\",5000,\"Player-1\",0,\"Player-2\",0,\"Player-3\",0,\"Player-4\",0,"
            "\"Player-5\",0,\"Player-6\",0,\"Player-7\",0,\"Player-8\",0,\"Player-9\",0\r\n");
  // The lock file stays behind after a save, but the temporary does not.
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT SCORE.DAT.lock");
}

// No Enter is sent. The name typed so far is saved on the way out, and the QuitRequest still
// reaches the caller.
TEST_F(HallOfFameTest, ClosingTheWindowAtTheNameEntryKeepsATypedName) {
  writeBytes(file, kDefaultFile);
  totals(1500, 0, 1);
  fe.typeAt(2, "Ann");
  fe.stopAt(3);
  EXPECT_THROW(showHallOfFame(game), QuitRequest);
  EXPECT_EQ(readBytes(file).substr(0, 20), "\"Ann\",1500,\"Player-1");
}

TEST_F(HallOfFameTest, ClosingTheWindowAtAnEmptyNameEntryWritesNothing) {
  writeBytes(file, kDefaultFile);
  totals(1500, 0, 1);
  fe.typeAt(2, "A");
  // Takes back the only letter, so the stop finds an empty entry although a key had been typed.
  fe.keyAt(2.5, "backspace");
  fe.stopAt(3);
  EXPECT_THROW(showHallOfFame(game), QuitRequest);
  EXPECT_EQ(readBytes(file), kDefaultFile);
}

TEST_F(HallOfFameTest, FailedSaveKeepsTheOldTable) {
  writeBytes(file, kHighTable);
  // 25500 beats the tenth score, 21000, and would rank sixth between 26000 and 25000, so the run
  // does reach the save.
  totals(25500, 0, 1);
  fe.typeAt(2, "Zed");
  fe.keyAt(3, "enter");
  fe.keyAt(5, "x");
  // As a crash or a full disk would, after the text is written and synced.
  fe.atMoment = [](FileMoment moment) {
    if (moment == FileMoment::BeforeReplace) throw FatalError{"interrupted before the replace"};
  };
  const std::string error = message();
  // The save puts the path in front of the cause, so an error thrown inside it still tells which
  // file was concerned.
  EXPECT_EQ(error, "Cannot write " + file.string() + ": interrupted before the replace");
  EXPECT_EQ(readBytes(file), kHighTable);
  // The temporary written before the failure has been removed again; only the lock file is new.
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT SCORE.DAT.lock");
}

TEST_F(HallOfFameTest, UnreadableFilesEndTheProgramAndStayUntouched) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
  };
  // Cutting at the last comma drops the tenth score and leaves its name, 19 fields in place of 20.
  std::string nineteen = kDefaultFile.substr(0, kDefaultFile.rfind(',')) + "\r\n";
  std::string outOfRange = kDefaultFile;
  // The search finds the quote closing the first name, then comma, 0, comma; 2 further is the 0
  // itself, so just the first score is replaced. 40000 and, below, -32769 are both outside a
  // signed 16-bit number, the second by one.
  outOfRange.replace(outOfRange.find("\",0,") + 2, 1, "40000");
  std::string belowRange = kDefaultFile;
  belowRange.replace(belowRange.find("\",0,") + 2, 1, "-32769");
  std::string notNumber = kDefaultFile;
  notNumber.replace(notNumber.find("\",0,") + 2, 1, "abc");
  std::string trailing = kDefaultFile;
  trailing.replace(trailing.find("\",0,") + 2, 1, "12x");
  std::string quotedTrailing = kDefaultFile;
  // Quotes around the score must not hide the letter after its digits.
  quotedTrailing.replace(quotedTrailing.find("\",0,") + 2, 1, "\"12x\"");
  const Case cases[] = {
      {"19 fields", nineteen, "fewer than the 20 needed"},
      {"empty file", "", "fewer than the 20 needed"},
      {"score too high", outOfRange, "outside the scores"},
      {"score too low", belowRange, "outside the scores"},
      {"score not a number", notNumber, "is not a score"},
      {"score with garbage after it", trailing, "is not a score"},
      {"quoted score with garbage after it", quotedTrailing, "is not a score"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(file, c.bytes);
    totals(5000, 0, 1);
    const std::string error = message();
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(readBytes(file), c.bytes);
    // The error comes from reading the table, before any save, so no lock file has been made.
    EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT");
  }
}

TEST_F(HallOfFameTest, PlacesThatCannotHoldTheFileEndTheProgram) {
  std::filesystem::create_directory(file);
  EXPECT_NE(message().find("Cannot read " + file.string()), std::string::npos);

  // A missing table is not a read error, since the first game creates it. With the folder missing
  // too, it is writing the defaults that fails, hence the other message.
  game.scoreFile = (dir.path() / "missing" / "SCORE.DAT").string();
  EXPECT_NE(message().find("Cannot write " + game.scoreFile), std::string::npos);
}

// One game at the hall of fame, in its own console, whose player averages `score` and types
// `name` when asked. It plays on to its end, or with `stopAtTable` ends (QuitRequest) at the
// key wait after the save, leaving the table on the screen.
struct Finisher {
  InterleavingFrontend fe;
  Console con{fe};
  Game game{con};

  // Schedules the whole script before play. A stop at 5 takes the place of the key that would
  // leave the table, so the screen can still be read afterwards.
  Finisher(const fs::path& file, const std::string& name, int32_t score, bool stopAtTable = false) {
    game.scoreFile = file.string();
    game.numPlayers = 1;
    game.numMazes = 1;
    game.player[1].score = score;
    fe.typeAt(2, name);
    fe.keyAt(3, "enter");
    if (stopAtTable) {
      fe.stopAt(5);
    } else {
      fe.keyAt(5, "x");
      fe.keyAt(6, "x");
    }
  }

  // Swallows only the QuitRequest of a scheduled stop. A FatalError passes through to the caller,
  // which on a thread must catch it itself.
  void play() {
    try {
      showHallOfFame(game);
    } catch (const QuitRequest&) {
    }
  }
};

TEST_F(HallOfFameTest, TwoGamesSavingAtOnceBothKeepTheirEntries) {
  // Game A has written its temporary but not yet renamed it when game B, which read the same
  // table, comes to save: B waits for A, then puts its entry into the table A left.
  writeBytes(file, kDefaultFile);
  Finisher a(file, "Ann", 3000);
  Finisher b(file, "Bo", 2000, true);
  // Carries the news that B has met the held lock from B's thread to A's, which waits for it
  // inside its own save.
  std::promise<void> bWaits;
  std::future<void> bWaiting = bWaits.get_future();
  std::thread gameB;
  std::exception_ptr bFailure;
  bool bStarted = false;
  // A value that the wait below does not return for a promise's future, so the check fails if A's
  // hook never ran.
  std::future_status waited = std::future_status::deferred;
  a.fe.atMoment = [&](FileMoment moment) {
    // Starts B just once: assigning to a std::thread that is still joinable ends the process.
    if (moment == FileMoment::BeforeReplace && !bStarted) {
      bStarted = true;
      gameB = std::thread([&] {
        // An exception leaving a thread's function would end the whole test program, so it is kept
        // and checked after the join.
        try {
          b.play();
        } catch (...) {
          bFailure = std::current_exception();
        }
      });
      // A stays here, holding the lock with its temporary written, until B reports it busy. The
      // limit turns a B that never waits into a failed check instead of a hang.
      waited = bWaiting.wait_for(std::chrono::seconds(10));
    }
  };
  b.fe.atMoment = [&](FileMoment moment) {
    // A promise can be set only once; a second LockBusy from B would throw std::future_error here.
    if (moment == FileMoment::LockBusy) bWaits.set_value();
  };
  showHallOfFame(a.game);
  // B's file, screen and bFailure may be read only after this join, because B's thread writes
  // them.
  gameB.join();

  EXPECT_EQ(waited, std::future_status::ready) << "B's save did not wait for A's";
  EXPECT_FALSE(bFailure) << "game B ended with an error";
  EXPECT_EQ(readBytes(file),
            "\"Ann\",3000,\"Bo\",2000,\"Player-1\",0,\"Player-2\",0,\"Player-3\",0,\"Player-4\",0,"
            "\"Player-5\",0,\"Player-6\",0,\"Player-7\",0,\"Player-8\",0\r\n");
  // B shows the table as saved, A's entry with its own.
  EXPECT_EQ(rowText(b.con, 7), std::string(21, ' ') + "Ann               -    3,000");
  EXPECT_EQ(rowText(b.con, 8), std::string(21, ' ') + "Bo                -    2,000");
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT SCORE.DAT.lock");
}

TEST_F(HallOfFameTest, AnEntryThatNoLongerQualifiesAfterAnotherSaveIsLeftOut) {
  // Bo's 2000 beat the table Bo's game read; another game, saving when Bo's game comes to save,
  // leaves a table whose tenth entry is higher.
  writeBytes(file, kDefaultFile);
  Finisher b(file, "Bo", 2000, true);
  // Held in an optional so that the hook can release it in the middle of Bo's save by resetting
  // it.
  std::optional<ScoreFileLock> anotherGamesSave;
  anotherGamesSave.emplace(file.string());
  b.fe.atMoment = [&](FileMoment moment) {
    if (moment != FileMoment::LockBusy) return;
    // The table must be in place before the lock is released, as Bo's save reads it again once it
    // has the lock. Its tenth score of 21000 then shuts out the 2000 that had qualified against
    // zeros.
    writeBytes(file, kHighTable);
    anotherGamesSave.reset();
  };
  b.play();
  EXPECT_FALSE(anotherGamesSave.has_value()) << "Bo's save did not wait for the other";
  EXPECT_EQ(readBytes(file), kHighTable);
  EXPECT_EQ(rowText(b.con, 7), std::string(21, ' ') + "Ann               -   30,000");
  EXPECT_EQ(rowText(b.con, 16), std::string(21, ' ') + "Jo                -   21,000");
}

// A port's own lock in place of the lock file, as the browser's page shares its table between
// tabs: the save reads, inserts and replaces within the provider's turn, and no lock file is made.
TEST_F(HallOfFameTest, APortsLockProviderTakesTheLockFilesPlace) {
  // Stands in for a port's provider: it logs the calls, gives the outcome set by the test and
  // ignores the wait it is offered.
  struct Turns : LockProvider {
    FileLock::Outcome outcome = FileLock::Outcome::Held;
    std::vector<std::string> log;
    fs::path table;
    std::string replaced;  // what a save of another tab leaves in the table during the turn
    FileLock::Outcome acquire(const std::string& path, double, std::string& problem) override {
      log.push_back("acquire " + fs::path(path).filename().string());
      // Changes the table after the game has read it and before the save goes on, so only a save
      // that reads again within its turn keeps Ann and Bo.
      if (outcome == FileLock::Outcome::Held && !replaced.empty()) writeBytes(table, replaced);
      if (outcome == FileLock::Outcome::Failed) problem = "refused";
      return outcome;
    }
    void release(const std::string& path) override {
      // Looks at the table at the moment of release: "saved" proves that the replacement was
      // finished while the turn was still held.
      log.push_back("release " + fs::path(path).filename().string() + " " +
                    (readBytes(table).find("Zed") != std::string::npos ? "saved" : "unsaved"));
    }
  } turns;
  turns.table = file;
  // The provider is shared by the whole program and points at a local object, so it must be unset
  // before this test returns.
  setLockProvider(&turns);

  writeBytes(file, kDefaultFile);
  turns.replaced = tableFile({{"Ann", 3000},
                              {"Bo", 2000},
                              {"Cy", 0},
                              {"Di", 0},
                              {"Ed", 0},
                              {"Flo", 0},
                              {"Gus", 0},
                              {"Hal", 0},
                              {"Ida", 0},
                              {"Jo", 0}});
  Finisher late(file, "Zed", 1500);
  late.play();
  EXPECT_EQ(turns.log,
            (std::vector<std::string>{"acquire SCORE.DAT.lock", "release SCORE.DAT.lock saved"}));
  EXPECT_EQ(readBytes(file), tableFile({{"Ann", 3000},
                                        {"Bo", 2000},
                                        {"Zed", 1500},
                                        {"Cy", 0},
                                        {"Di", 0},
                                        {"Ed", 0},
                                        {"Flo", 0},
                                        {"Gus", 0},
                                        {"Hal", 0},
                                        {"Ida", 0}}))
      << "the entry goes into the table as the turn found it";
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT");

  // turns.replaced is still set, but acquire writes it only when the outcome is Held, so the
  // default table must survive both rounds.
  for (const auto outcome : {FileLock::Outcome::Busy, FileLock::Outcome::Failed}) {
    writeBytes(file, kDefaultFile);
    turns.outcome = outcome;
    turns.log.clear();
    Finisher refused(file, "Zed", 1500);
    std::string error;
    try {
      showHallOfFame(refused.game);
    } catch (const FatalError& e) {
      error = e.message;
    }
    EXPECT_NE(error.find("Cannot write " + file.string()), std::string::npos) << error;
    // A turn that was not granted must not be given back, so the log ends with the acquire.
    EXPECT_EQ(turns.log, std::vector<std::string>{"acquire SCORE.DAT.lock"}) << "no release";
    EXPECT_EQ(readBytes(file), kDefaultFile);
  }
  setLockProvider(nullptr);
}

TEST_F(HallOfFameTest, ASaveThatCannotHaveTheLockEndsTheProgramAndKeepsTheTable) {
  writeBytes(file, kDefaultFile);
  // Held to the end of the test, so the late save can end only by giving up.
  const ScoreFileLock anotherGamesSave(file.string());
  Finisher late(file, "Zed", 1500);
  late.fe.lockWait = 0.25;  // the host's own wait, not the game's: no need to sit it out
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  try {
    showHallOfFame(late.game);
  } catch (const FatalError& e) {
    error = e.message;
  }
  EXPECT_EQ(error, "Cannot write " + file.string() + ": another game has held its lock (" +
                       file.string() + ".lock) for 0.25 seconds");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(4)) << "the frontend's wait was not the one waited";
  EXPECT_EQ(readBytes(file), kDefaultFile);
  EXPECT_EQ(filesIn(dir.path()), "SCORE.DAT SCORE.DAT.lock");
}

TEST(HallOfFameFiles, NamesPlantedBesideTheFileAreNeverWrittenThrough) {
  const struct {
    const char* what;
    const char* planted;
    bool symbolic;
  } cases[] = {
      {"a hard link at the old temporary's name", "SCORE.DAT.tmp", false},
      {"a symbolic link at the old temporary's name", "SCORE.DAT.tmp", true},
      {"a hard link at the lock's name", "SCORE.DAT.lock", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / "SCORE.DAT";
    const fs::path notes = dir.path() / "notes.txt";
    writeBytes(file, kDefaultFile);
    writeBytes(notes, "my notes\n");
    if (c.symbolic) {
      // A relative target is resolved from the link's own folder, so the bare name reaches the
      // notes beside it.
      fs::create_symlink("notes.txt", dir.path() / c.planted);
    } else {
      fs::create_hard_link(notes, dir.path() / c.planted);
    }
    Finisher f(file, "Ann", 1500);
    showHallOfFame(f.game);
    EXPECT_EQ(readBytes(notes), "my notes\n");
    EXPECT_EQ(readBytes(file).substr(0, 20), "\"Ann\",1500,\"Player-1");
    // Had a planted hard link been used as the temporary and renamed into place, the table would
    // be the same file as the notes, with a count of 2.
    EXPECT_EQ(fs::hard_link_count(file), 1u);
  }
}

TEST(HallOfFameFiles, ALinkToASharedTableUpdatesThatTableAndStaysALink) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // created in order: name, target
    bool tableExists;
  } cases[] = {
      {"a relative link", {{"game/SCORE.DAT", "../shared/SCORE.DAT"}}, true},
      {"an absolute link", {{"game/SCORE.DAT", "ABS/shared/SCORE.DAT"}}, true},
      {"a link to a link",
       {{"hop/SCORE.DAT", "../shared/SCORE.DAT"}, {"game/SCORE.DAT", "../hop/SCORE.DAT"}},
       true},
      {"a link to a table not made yet", {{"game/SCORE.DAT", "../shared/SCORE.DAT"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* folder : {"game", "hop", "shared"}) fs::create_directory(dir.path() / folder);
    const fs::path table = dir.path() / "shared" / "SCORE.DAT";
    if (c.tableExists) {
      writeBytes(table, kDefaultFile);
      // A mode unlike the usual defaults, so that the check at the end can tell whether the
      // replaced table kept it.
      fs::permissions(table, fs::perms(0640));
    }
    for (const auto& [name, target] : c.links) {
      std::string to = target;
      // The temporary folder's path is known only now, so the case writes ABS for it and the three
      // letters are exchanged here.
      if (to.starts_with("ABS")) to.replace(0, 3, dir.path().string());
      fs::create_symlink(to, dir.path() / name);
    }
    const fs::path link = dir.path() / "game" / "SCORE.DAT";
    const std::string linkText = fs::read_symlink(link).string();
    Finisher f(link, "Ann", 1500);
    showHallOfFame(f.game);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), linkText);
    EXPECT_EQ(readBytes(table).substr(0, 20), "\"Ann\",1500,\"Player-1");
    // The lock lies beside the real table, not beside the link, so games that reach one table
    // through different links meet at the same lock.
    EXPECT_EQ(filesIn(dir.path() / "shared"), "SCORE.DAT SCORE.DAT.lock");
    EXPECT_EQ(filesIn(dir.path() / "game"), "SCORE.DAT");
    if (c.tableExists) {
      EXPECT_EQ(fs::status(table).permissions(), fs::perms(0640));
    }
  }
}

TEST_F(HallOfFameTest, FilesThatAreNoTableAreRefusedAtOnceAndLeftAlone) {
  const TimeLimit limit(20);  // a FIFO read that blocks would hang here
  // A valid table filled up with spaces to exactly the size limit. It must still be read, while
  // the same text with one more space is refused.
  const std::string padded =
      kDefaultFile + std::string(kMaxScoreFileBytes - kDefaultFile.size(), ' ');
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string problem;  // "" when the file is read as a table
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "it is a device, not a regular file"},
      {"a gigabyte",
       [](const fs::path& p) {
         writeBytes(p, kDefaultFile);
         // The file still begins with a valid table, so its size alone must get it refused.
         fs::resize_file(p, 1u << 30);
       },
       "it is 1073741824 bytes, larger than a score table can be (65536 bytes at most)"},
      {"one byte over the largest table", [&](const fs::path& p) { writeBytes(p, padded + " "); },
       "it is 65537 bytes, larger than a score table can be"},
      {"the largest table", [&](const fs::path& p) { writeBytes(p, padded); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir place;
    const fs::path name = place.path() / "SCORE.DAT";
    c.make(name);
    // Only a regular file has a size to compare. The check follows links, so the link to /dev/zero
    // counts as a device and gets 0.
    const auto sizeBefore = fs::is_regular_file(name) ? fs::file_size(name) : 0;
    HeadlessFrontend frontend;
    Console console(frontend);
    Game g(console);
    g.scoreFile = name.string();
    g.numMazes = 1;
    // Needed for the one case that is accepted: it ends at the table's key wait with a
    // QuitRequest, which leaves error empty.
    frontend.stopAt(1);
    std::string error;
    try {
      showHallOfFame(g);
    } catch (const FatalError& e) {
      error = e.message;
    } catch (const QuitRequest&) {
    }
    if (c.problem.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(rowText(console, 7), std::string(21, ' ') + "Player-1          -        0");
    } else {
      // Position 0 means that the message starts with this text; more may follow, as the size
      // limit does after the 65537 bytes.
      EXPECT_EQ(error.find("Cannot read " + name.string() + ": " + c.problem), 0u) << error;
    }
    if (fs::is_regular_file(name)) {
      EXPECT_EQ(fs::file_size(name), sizeBefore);
    }
    EXPECT_EQ(filesIn(place.path()), "SCORE.DAT");
  }
}

}  // namespace
}  // namespace q2
