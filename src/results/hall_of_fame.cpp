#include <algorithm>

#include "results/results.h"
#include "results/score_file.h"

namespace q2 {

namespace {

// Halves go to the even neighbour; `total` is greater than `count`, both positive.
int32_t averagePerMaze(int32_t total, int32_t count) {
  const int32_t quotient = total / count;
  const int32_t twiceRest = 2 * (total % count);
  if (twiceRest > count || (twiceRest == count && quotient % 2 != 0)) return quotient + 1;
  return quotient;
}

using Table = std::array<HallOfFameEntry, 11>;

// Every read of the table goes through the console, which a recording keeps and a replay answers.
FileRead readScoreFile(Game& game) {
  return game.con.readFile(game.scoreFile, kMaxScoreFileBytes, "a score table");
}

Table readTable(const std::string& name, const FileRead& read) {
  Table table{};
  std::vector<FieldTarget> targets;
  for (int k = 1; k <= 10; ++k) {
    targets.emplace_back(&table[k].name);
    targets.emplace_back(&table[k].score);
  }
  SequentialFile file;
  file.openInput(name, read);
  file.readFields(targets);
  file.closeFile();
  return table;
}

void writeTable(Game& game, const Table& table) {
  std::vector<FieldValue> values;
  for (int k = 1; k <= 10; ++k) {
    values.emplace_back(table[k].name);
    values.emplace_back(table[k].score);
  }
  saveFields(game.con, game.scoreFile, values);
}

bool sameTable(const Table& a, const Table& b) {
  for (int k = 1; k <= 10; ++k) {
    if (a[k].name != b[k].name || a[k].score != b[k].score) return false;
  }
  return true;
}

void insertEntry(Table& table, const HallOfFameEntry& entry) {
  const int rank = insertionRank(table, entry.score);
  if (rank == 0) return;
  for (int k = 10; k > rank; --k) table[k] = table[k - 1];
  table[rank] = entry;
}

void loadTable(Game& game) {
  FileRead read = readScoreFile(game);
  if (read.result == FileRead::Result::Absent) {
    // Under the lock, and only if no other game made the file meanwhile: the default table
    // must never replace one that already holds an entry. Only a missing table is replaced;
    // one that cannot be read is reported as it is.
    const ScoreFileLock lock(game.con, game.scoreFile);
    read = readScoreFile(game);
    if (read.result == FileRead::Result::Absent) {
      Table defaults{};
      for (int k = 1; k <= 10; ++k) defaults[k].name = "Player-" + std::to_string(k);
      writeTable(game, defaults);
      read = readScoreFile(game);
    }
  }
  game.hallOfFame = readTable(game.scoreFile, read);
}

// Another game may have saved since this one read the table (two players on one machine): the
// new entry goes into the table as it is now, by the same rule, so that both entries stay.
// The lock keeps any other save out from this reading to the rename.
void saveTable(Game& game, const HallOfFameEntry& entry) {
  const ScoreFileLock lock(game.con, game.scoreFile);
  const FileRead read = readScoreFile(game);
  if (read.result != FileRead::Result::Absent) {
    game.hallOfFame = readTable(game.scoreFile, read);
    insertEntry(game.hallOfFame, entry);
  }
  writeTable(game, game.hallOfFame);
}

void showTable(Game& game) {
  Console& con = game.con;
  con.setColor(15, 1);
  con.clearScreen();
  con.setColor(14, 1);
  con.locate(3, 22);
  con.printText("Quorv-2 Hall of Fame Top 10 Scores", End::Newline);
  con.setColor(15, 1);
  con.locate(5, 22);
  con.printText("Name.", End::Newline);
  con.locate(5, 44);
  con.printText(" Score.", End::Newline);
  con.locate(6, 22);
  con.printText(std::string(33, static_cast<char>(205)), End::Newline);
  for (int k = 1; k <= 10; ++k) {
    con.locate(6 + k, 22);
    con.printText(game.hallOfFame[k].name, End::Newline);
    con.locate(6 + k, 40);
    con.printText("-", End::Newline);
    con.locate(6 + k, 44);
    con.printUsing("##,###", game.hallOfFame[k].score, End::Newline);
  }

  con.setColor(12, 1);
  const int32_t s1 = game.player[1].score;
  const int32_t s2 = game.player[2].score;
  if (s1 != s2) {
    const int leader = s1 > s2 ? 1 : 2;
    con.locate(18, 22);
    con.printText("Player #" + std::to_string(leader) + " Wins Maze Set.", End::Newline);
    con.locate(19, 22);
    con.printText("Your Average Score For");
    con.printNumber(game.numMazes);
    con.printText("Mazes Was");
    con.printNumber(std::max(s1, s2), End::Newline);
  }
  if (game.numMazes > s1 && game.numMazes > s2) {
    con.locate(18, 22);
    con.printText("No One Wins this Maze Set.", End::Newline);
  }
}

std::string enterName(Game& game) {
  Console& con = game.con;
  for (;;) {
    // Foreground whatever mode an earlier tune left: the entry waits for its tune.
    con.playMusic("MFT255L32O4mlDGD<G>DGDDGDGBAGF#EE");
    con.setColor(14, 1);
    con.locate(22, 18);
    con.printText("Enter Your Name =>", End::Newline);
    con.setColor(10, 1);
    con.locate(22, 37);
    std::string name = con.inputLine(" ", true);
    if (!name.empty()) {
      // The file has no escape for a double quote: it would end the name when read back.
      std::replace(name.begin(), name.end(), '"', '\'');
      return name;
    }
    con.sound(800, 0.2);
  }
}

}  // namespace

int insertionRank(const std::array<HallOfFameEntry, 11>& table, int16_t newScore) {
  if (newScore <= table[10].score) return 0;
  if (table[1].score < newScore) return 1;
  for (int p = 2; p <= 10; ++p) {
    if ((table[p].score < newScore && newScore < table[p - 1].score) ||
        table[p - 1].score == newScore) {
      return p;
    }
  }
  return 0;
}

void showHallOfFame(Game& game) {
  Console& con = game.con;
  for (int p = 1; p <= 2; ++p) {
    Player& pl = game.player[p];
    if (pl.score > game.numMazes) pl.score = averagePerMaze(pl.score, game.numMazes);
  }

  loadTable(game);

  con.setScreenMode(0);
  con.setTextSize(80, 25);
  con.setColor(4, 1);
  con.clearScreen();
  bool nameEntered = false;
  HallOfFameEntry newEntry;

  for (;;) {
    showTable(game);
    if (nameEntered) {
      const Table shown = game.hallOfFame;
      saveTable(game, newEntry);
      if (!sameTable(shown, game.hallOfFame)) showTable(game);  // as saved, with the other's
      con.waitKey();
      break;
    }
    const int32_t tenth = game.hallOfFame[10].score;
    if (!(tenth < game.player[1].score || tenth < game.player[2].score)) {
      con.waitKey();
      break;
    }
    newEntry.name = enterName(game);
    newEntry.score = static_cast<int16_t>(std::max(game.player[1].score, game.player[2].score));
    insertEntry(game.hallOfFame, newEntry);
    nameEntered = true;
  }

  showClosingCredits(game);
}

}  // namespace q2
