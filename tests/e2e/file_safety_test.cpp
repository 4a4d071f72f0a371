// How the real program writes its files, seen through a preloaded library that logs each open,
// lock, sync and rename in order and can make a sync fail (tests/support/syscall_faults.cpp):
// a file is replaced only by a synced temporary, its folder is synced after the rename, the
// table is written under its lock, and a sync that fails leaves the old file and fails the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

using test::readBytes;
using test::RunDir;
using test::writeBytes;

// One maze at difficulty 9 that nobody plays; at the hall of fame a player whose average
// enters the table types "zed".
const char* const kGame =
    "0.5 key enter\n"
    "1.0 key enter\n"
    "+0.2 type 9\n"
    "+0.1 key enter\n"
    "+0.2 key enter\n"
    "+0.2 key enter\n"
    "+0.2 key enter\n"
    "40 key n\n"
    "+1.5 type zed\n"
    "+0.2 key enter\n"
    "+1 key enter\n"
    "+1 quit\n";

// A table whose every entry a round of 0 points beats.
const std::string kLowTable =
    "\"A\",-5,\"B\",-5,\"C\",-5,\"D\",-5,\"E\",-5,\"F\",-5,\"G\",-5,\"H\",-5,\"I\",-5,\"J\",-5\r\n";

struct Outcome {
  int status = -1;
  std::vector<std::string> log;  // "open PATH", "fsync PATH", "rename FROM TO", ...
  std::string err;
};

// Runs kGame in `dir` with the library preloaded; `failSync` makes syncs of paths holding it fail.
Outcome play(const RunDir& dir, const std::string& args, const std::string& failSync = "",
             const std::string& failLock = "", const std::string& plantLink = "") {
  writeBytes(dir / "game.q2s", kGame);
  const fs::path log = dir / "calls.log";
  fs::remove(log);
  const std::string command =
      "cd '" + dir.path().string() + "' && LD_PRELOAD='" Q2_SYSCALL_FAULTS "' Q2_SYSCALL_LOG='" +
      log.string() + "' Q2_FAIL_FSYNC='" + failSync + "' Q2_FAIL_FLOCK='" + failLock +
      "' Q2_PLANT_LINK='" + plantLink +
      "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" Q2_BINARY
      "' --headless --script game.q2s --seed 7 --data-dir '" +
      dir.path().string() + "' " + args + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(readBytes(log));
  for (std::string line; std::getline(lines, line);) run.log.push_back(line);
  run.err = readBytes(dir / "err.txt");
  return run;
}

std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "game.q2s" && name != "calls.log" && name != "out.txt" && name != "err.txt") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
  return text;
}

size_t find(const std::vector<std::string>& log, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i] == line) return i;
  }
  return std::string::npos;
}

// The renames that put a file at `target`, each checked for what must come before and after it.
void expectSafeReplacements(const Outcome& run, const std::string& target,
                            const std::string& folder, const std::string& lock, size_t expected) {
  std::string all;
  for (const std::string& line : run.log) all += line + "\n";
  size_t seen = 0;
  for (size_t i = 0; i < run.log.size(); ++i) {
    const std::string& line = run.log[i];
    const std::string suffix = " " + target;
    if (!line.starts_with("rename ") || !line.ends_with(suffix)) continue;
    ++seen;
    const std::string temporary = line.substr(7, line.size() - 7 - suffix.size());
    SCOPED_TRACE(line);
    // The last time the temporary was opened, then its sync, before the rename.
    size_t opened = std::string::npos;
    for (size_t k = 0; k < i; ++k) {
      if (run.log[k] == "open " + temporary) opened = k;
    }
    ASSERT_NE(opened, std::string::npos) << all;
    const size_t synced = find(run.log, "fsync " + temporary, opened);
    EXPECT_LT(synced, i) << "the temporary was not synced before its rename\n" << all;
    size_t nextRename = i + 1;
    while (nextRename < run.log.size() && !run.log[nextRename].starts_with("rename ")) ++nextRename;
    EXPECT_LT(find(run.log, "fsync " + folder, i), nextRename)
        << "the folder was not synced after the rename\n"
        << all;
    if (!lock.empty()) {
      size_t locked = std::string::npos;
      for (size_t k = 0; k < opened; ++k) {
        if (run.log[k] == "flock " + lock) locked = k;
      }
      EXPECT_NE(locked, std::string::npos) << "written without the lock\n" << all;
    }
  }
  EXPECT_EQ(seen, expected) << all;
}

TEST(FileSafety, EveryFileIsReplacedByASyncedTemporaryUnderItsLock) {
  const struct {
    const char* what;
    bool table;  // a table is there to enter the name into
    std::string args;
    size_t tableWrites;
  } cases[] = {
      {"the first run writes the default table", false, "", 1},
      {"a name entered into the table", true, "", 1},
      {"a recording", true, "--record game.q2r", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    const std::string folder = fs::canonical(dir.path()).string();
    if (c.table) writeBytes(dir / "SCORE.DAT", kLowTable);
    const Outcome run = play(dir, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.log.empty()) << "the library was not preloaded";
    expectSafeReplacements(run, folder + "/SCORE.DAT", folder, folder + "/SCORE.DAT.lock",
                           c.tableWrites);
    if (!c.args.empty()) expectSafeReplacements(run, folder + "/game.q2r", folder, "", 1);
    const std::string table = readBytes(dir / "SCORE.DAT");
    EXPECT_EQ(table.starts_with("\"zed\",0,\"A\",-5"), c.table) << table;
  }
}

TEST(FileSafety, AFailedSyncKeepsTheOldFileAndFailsTheRun) {
  const std::string saved =
      "\"zed\",0,\"A\",-5,\"B\",-5,\"C\",-5,\"D\",-5,\"E\",-5,\"F\",-5,\"G\",-5,\"H\",-5,"
      "\"I\",-5\r\n";
  const struct {
    const char* what;
    bool table;
    std::string args;
    std::string failing;  // the syncs that fail: of paths holding this
    std::string tableAfter;
    std::string left;  // the files the run leaves
  } cases[] = {
      {"the default table", false, "", "SCORE.DAT.", "", "SCORE.DAT.lock"},
      {"a name entered into the table", true, "", "SCORE.DAT.", kLowTable,
       "SCORE.DAT SCORE.DAT.lock"},
      {"a recording", true, "--record game.q2r", "game.q2r.", saved, "SCORE.DAT SCORE.DAT.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    if (c.table) writeBytes(dir / "SCORE.DAT", kLowTable);
    const Outcome run = play(dir, c.args, c.failing);
    ASSERT_FALSE(run.log.empty()) << "the library was not preloaded";
    EXPECT_NE(std::find_if(run.log.begin(), run.log.end(),
                           [](const std::string& l) { return l.ends_with(" EIO"); }),
              run.log.end())
        << "no sync was made to fail";
    EXPECT_NE(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("write"), std::string::npos) << "no word of the failed write";
    EXPECT_EQ(readBytes(dir / "SCORE.DAT"), c.tableAfter);
    EXPECT_EQ(listing(dir.path()), c.left);
  }
}

// A lock that fails keeps the table as it was and says so; where the file system has no locks at
// all, the game saves without one (only the turn-taking between games is lost).
TEST(FileSafety, ALockThatFailsEndsTheSaveUnlessThereAreNoLocks) {
  const std::string saved =
      "\"zed\",0,\"A\",-5,\"B\",-5,\"C\",-5,\"D\",-5,\"E\",-5,\"F\",-5,\"G\",-5,\"H\",-5,"
      "\"I\",-5\r\n";
  {
    RunDir dir;
    writeBytes(dir / "SCORE.DAT", kLowTable);
    const Outcome run = play(dir, "", "", "EIO");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("SCORE.DAT.lock"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(dir / "SCORE.DAT"), kLowTable);
  }
  {
    RunDir dir;
    writeBytes(dir / "SCORE.DAT", kLowTable);
    const Outcome run = play(dir, "", "", "ENOLCK");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(dir / "SCORE.DAT"), saved);
  }
}

// Another user who plants a link at the name a save chose for its temporary, just before the save
// creates it, gets nothing written through it: the save takes another name.
TEST(FileSafety, ALinkPlantedAtTheTemporarysNameIsNeverWrittenThrough) {
  RunDir dir;
  writeBytes(dir / "SCORE.DAT", kLowTable);
  writeBytes(dir / "victim", "keep");
  const Outcome run = play(dir, "", "", "", (dir / "victim").string());
  ASSERT_NE(std::find_if(run.log.begin(), run.log.end(),
                         [](const std::string& l) { return l.starts_with("planted "); }),
            run.log.end())
      << "no link was planted";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readBytes(dir / "victim"), "keep");
  EXPECT_TRUE(readBytes(dir / "SCORE.DAT").starts_with("\"zed\",0,"));
}

// A recording that cannot be kept is refused with a failing status, and nothing is made at the
// name the player gave.
TEST(FileSafety, ARecordingThatCannotBeWrittenFailsAndLeavesNothing) {
  RunDir dir;
  writeBytes(dir / "plain", "x");
  fs::create_directory(dir / "folder");
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a folder that does not exist", (dir / "missing" / "game.q2r").string()},
      {"a folder that is a file", (dir / "plain" / "game.q2r").string()},
      {"a folder at the name", (dir / "folder").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir run;
    writeBytes(run / "SCORE.DAT", kLowTable);
    writeBytes(run / "game.q2s", kGame);
    const std::string command = "cd '" + run.path().string() +
                                "' && '" Q2_BINARY
                                "' --headless --script game.q2s --seed 7 --record '" +
                                c.path + "' >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << readBytes(run / "err.txt");
    EXPECT_NE(readBytes(run / "err.txt").find(c.path), std::string::npos)
        << readBytes(run / "err.txt");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(readBytes(dir / "plain"), "x");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  std::string names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names += entry.path().filename().string() + " ";
  }
  EXPECT_EQ(names.find(".tmp"), std::string::npos) << names;
}

}  // namespace
}  // namespace q2
