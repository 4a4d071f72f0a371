// The first game in a folder writes the default table, under the table's lock: a table another
// game saves meanwhile is kept, never replaced by the defaults.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "results/results.h"
#include "results/score_file.h"
#include "results_test_support.h"

namespace q2 {
namespace {

using testing_support::readBytes;
using testing_support::rowText;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(FirstTable, TheDefaultsWaitForAnotherGamesSaveAndDoNotReplaceIt) {
  TempDir dir;
  const auto file = dir.path() / "SCORE.DAT";
  const std::string saved =
      "\"Ann\",900,\"Bo\",800,\"Cy\",700,\"Di\",600,\"Ed\",500,"
      "\"Flo\",400,\"Gus\",300,\"Hal\",200,\"Ida\",100,\"Jo\",50\r\n";
  testing_support::InterleavingFrontend fe{{}, {.budget = 120}};
  fe.stopAt(1);  // at the table's key wait
  Console con(fe);
  Game game(con);
  game.scoreFile = file.string();
  game.numPlayers = 1;
  game.numMazes = 1;

  // Another game is saving the first table of this folder when this one comes to read it.
  std::optional<ScoreFileLock> anotherGamesSave;
  anotherGamesSave.emplace(file.string());
  fe.atMoment = [&](FileMoment moment) {
    if (moment != FileMoment::LockBusy) return;
    writeBytes(file, saved);
    anotherGamesSave.reset();
  };
  EXPECT_THROW(showHallOfFame(game), QuitRequest);
  EXPECT_FALSE(anotherGamesSave.has_value()) << "the defaults were written without the lock";
  EXPECT_EQ(readBytes(file), saved);
  EXPECT_EQ(rowText(con, 7), std::string(21, ' ') + "Ann               -      900");
}

}  // namespace
}  // namespace q2
