// --record and --replay through the real program, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "console/host_files.h"
#include "console/replay/replay_file.h"
#include "replays/checksum.h"
#include "replays/recorded_game.h"
#include "support/run_dir.h"

namespace q2::test {
namespace {

namespace fs = std::filesystem;

// `before` runs in the same shell first (limits, another user).
int runHere(const RunDir& dir, const std::string& args, const std::string& before = "",
            const std::string& game = Q2_BINARY) {
  const std::string command = "cd '" + dir.path().string() + "' && " + before + "'" + game + "' " +
                              args + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One maze at difficulty 9 with a few moves, the results, the table and the credits, with shots
// and dumps all along (absolute times, so that the shot lines alone keep them).
const char* const kGame =
    "0.5 key enter\n"
    "1.0 key enter\n"
    "1.2 type 9\n"
    "1.3 key enter\n"
    "1.5 key enter\n"
    "1.7 key enter\n"
    "1.9 key enter\n"
    "2.5 shot carving.png\n"
    "8 shot maze.png\n"
    "9 key up\n"
    "9.3 key right\n"
    "9.6 key e\n"
    "10 key kp2\n"
    "10.5 dump moved.txt\n"
    "12 key p\n"
    "12.5 shot paused.png\n"
    "13 key space\n"
    "40 shot results.png\n"
    "40.5 key n\n"
    "41.5 dump hall.txt\n"
    "42 key enter\n"
    "43 shot credits.png\n"
    "43.5 key enter\n";
// The seven files that kGame's shot and dump lines write, and the score table. This has to be kept
// in step with kGame by hand: a shot added there but not here is taken but not compared.
const std::vector<std::string> kOutputs = {"carving.png", "maze.png", "moved.txt",   "paused.png",
                                           "results.png", "hall.txt", "credits.png", "SCORE.DAT"};

// Keeps the shot and dump lines of a script, the two kinds that --replay accepts beside a
// recording; the keys come from the recording itself. A line counts when the word stands between
// spaces, as in "2.5 shot carving.png". The script must end in a newline, since the loop moves on
// from one newline to the next.
std::string shotLines(const std::string& script) {
  std::string lines;
  size_t at = 0;
  while (at < script.size()) {
    const size_t end = script.find('\n', at);
    // The + 1 takes the newline along, so the kept lines can be joined as they are.
    const std::string line = script.substr(at, end - at + 1);
    if (line.find(" shot ") != std::string::npos || line.find(" dump ") != std::string::npos) {
      lines += line;
    }
    at = end + 1;
  }
  return lines;
}

// A headless recording of kGame, made once for the tests below.
const std::string& recordedGame() {
  // The lambda runs at the first call and its result is shared by the later ones, which saves a
  // forty-second game for each test. It uses EXPECT because the ASSERT macros return without a
  // value and so cannot stand in a function that returns a string.
  static const std::string bytes = [] {
    RunDir dir;
    writeBytes(dir / "game.q2s", kGame);
    const int status = runHere(dir, "--headless --script game.q2s --seed 77 --record game.q2r");
    EXPECT_EQ(status, 0) << readBytes(dir / "err.txt");
    return readBytes(dir / "game.q2r");
  }();
  return bytes;
}

// Plays kGame three times, recorded, unrecorded and replayed, and compares the files byte for
// byte. The recorded run is the reference: the plain one shows that recording has no effect on the
// game, the replayed one that the recording is enough to repeat it.
TEST(ReplayRun, HeadlessRecordingReplaysToTheSameShotsAndTable) {
  RunDir recorded;
  writeBytes(recorded / "game.q2s", kGame);
  ASSERT_EQ(runHere(recorded, "--headless --script game.q2s --seed 77 --record game.q2r"), 0)
      << readBytes(recorded / "err.txt");
  RunDir plain;
  writeBytes(plain / "game.q2s", kGame);
  ASSERT_EQ(runHere(plain, "--headless --script game.q2s --seed 77"), 0);

  // The folder starts with no table and no full script, and no seed is given: seed and keys can
  // come only from the recording, and the script adds nothing but the moments to take shots at.
  RunDir replayed;
  writeBytes(replayed / "game.q2r", readBytes(recorded / "game.q2r"));
  writeBytes(replayed / "shots.q2s", shotLines(kGame));
  ASSERT_EQ(runHere(replayed, "--headless --replay game.q2r --script shots.q2s"), 0)
      << readBytes(replayed / "err.txt");
  for (const std::string& name : kOutputs) {
    SCOPED_TRACE(name);
    const std::string want = readBytes(recorded / name.c_str());
    ASSERT_FALSE(want.empty());
    // Recording changes nothing in the run it records.
    EXPECT_EQ(readBytes(plain / name.c_str()), want);
    EXPECT_EQ(readBytes(replayed / name.c_str()), want);
  }
  // An exact replay is also silent; a warning on the error stream would fail here even with all
  // the files equal.
  EXPECT_EQ(readBytes(replayed / "err.txt"), "");
}

// Rewrites a recording item by item, letting `edit` change, drop or add waits (`n` counts waits)
// and `editItem` change the other items; the checksum is made valid again.
std::string rewrite(const std::string& bytes,
                    const std::function<void(int64_t, ReplayWait&, ReplayWriter&, bool&)>& edit,
                    int64_t* total = nullptr, const std::function<void(ReplayItem&)>& editItem = {},
                    std::optional<int> status = std::nullopt) {
  // The header is read into `start` and handed unchanged to the writer, so the copy starts the
  // same game; only what follows it can be edited.
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  EXPECT_TRUE(parseReplay(bytes, start, cursor, waits, error)) << error.message("rewrite");
  if (total) *total = waits;
  ReplayWriter writer(start);
  ReplayItem item;
  ReplayOutcome outcome;
  // `n` starts at 1 and moves on at waits alone, so it matches the wait numbers of the divergence
  // message whatever other items lie between.
  for (int64_t n = 1; cursor.next(item);) {
    if (item.kind != ReplayItem::Kind::Wait) {
      // The edit comes before the look at the kind, so an item that `editItem` turns into an
      // Outcome is treated as one. The last Outcome met is what finish() gets below.
      if (editItem) editItem(item);
      if (item.kind == ReplayItem::Kind::Outcome) outcome = item.outcome;
      writer.add(item);
      continue;
    }
    bool keep = true;
    // `edit` runs before the current wait is written: what it adds to the writer lands in front of
    // that wait, and clearing `keep` leaves the wait out.
    edit(n++, item.wait, writer, keep);
    if (keep) writer.add(item.wait);
  }
  // The recorded end status is kept unless the caller gives another; an optional is used so that 0
  // can be asked for as well.
  return writer.finish(status.value_or(cursor.status()), outcome);
}

// For edits that concern other items: `keep` arrives true and stays so, and each wait is written
// back as it was.
const std::function<void(int64_t, ReplayWait&, ReplayWriter&, bool&)> kSameWaits =
    [](int64_t, ReplayWait&, ReplayWriter&, bool&) {};

// Each edited copy has a valid checksum, so it is accepted as a file and the difference has to be
// noticed while the game runs. The test asks not only for status 3 but for a wait number early
// enough to point at the edit.
TEST(ReplayRun, EditedRecordingsDiverge) {
  const std::string& bytes = recordedGame();
  int64_t total = 0;
  // The copy is thrown away; this call is made for the number of waits. A headless wait lasts a
  // millisecond and the last key comes at 43.5 s, hence the more than 40000 expected next.
  rewrite(
      bytes, [](int64_t, ReplayWait&, ReplayWriter&, bool&) {}, &total);
  ASSERT_GT(total, 40000);

  // Which wait first brings a key after the dialog: the first move at 9 s.
  const int64_t firstMove = 9000 + 1;
  struct Edit {
    const char* what;
    std::function<void(int64_t, ReplayWait&, ReplayWriter&, bool&)> edit;
    int64_t noLaterThan;  // the divergence must show by this wait
  };
  // The bounds are wait numbers, which at a millisecond a wait are also milliseconds of play. With
  // the last second cut off, waits 1 to total - 1000 remain, so the game must be found asking for
  // more at wait total - 999 at the latest.
  const std::vector<Edit> edits = {
      {"a move a little later",
       [&](int64_t n, ReplayWait& w, ReplayWriter& out, bool&) {
         // An extra wait without keys goes in front of wait 9000, so the key of wait 9001 arrives
         // at wait 9002, one millisecond late. Its time is given as a plain 1000 microseconds and
         // its deadline check is off, so that it does not repeat those of the wait it was copied
         // from.
         if (n == firstMove - 1) {
           ReplayWait quiet = w;
           quiet.keys.clear();
           quiet.check = DeadlineCheck::None;
           quiet.time = WaitTime::Delta;
           quiet.deltaMicros = 1000;
           out.add(quiet);
         }
       },
       firstMove + 200},
      {"another key for the difficulty",
       [](int64_t, ReplayWait& w, ReplayWriter&, bool&) {
         // The 9 is typed at 1.2 s, and the bound of 3000 gives the changed difficulty until 3 s
         // to show.
         if (w.keys.size() == 1 && w.keys[0].scanCode == 10) w.keys[0].scanCode = 2;  // 9 -> 1
       },
       3000},
      {"the pause key dropped",
       [](int64_t, ReplayWait& w, ReplayWriter&, bool& keep) {
         // The whole wait goes, not just its key, so the game also loses that millisecond. P is
         // pressed at 12 s and the bound of 13000 falls where the space that ends the pause is
         // due.
         if (w.keys.size() == 1 && w.keys[0].scanCode == 25) keep = false;
       },
       13000},
      {"the last second cut off",
       [&](int64_t n, ReplayWait&, ReplayWriter&, bool& keep) { keep = n <= total - 1000; },
       total - 999},
      {"waits added at the end",
       [&](int64_t n, ReplayWait& w, ReplayWriter& out, bool&) {
         // Five copies of the last wait go in front of it. The game still ends after its own
         // `total` waits, with recorded ones left over, so the divergence is reported at total + 1
         // at the latest.
         if (n == total) {
           for (int i = 0; i < 5; ++i) out.add(w);
         }
       },
       total + 1},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    RunDir dir;
    writeBytes(dir / "edited.q2r", rewrite(bytes, e.edit));
    EXPECT_EQ(runHere(dir, "--headless --replay edited.q2r"), 3);
    const std::string err = readBytes(dir / "err.txt");
    const std::string prefix = "quorv2: replay diverged at wait ";
    // rfind with position 0 tests for a prefix. This one is an ASSERT because the next line reads
    // a number right after the prefix, and std::stoll throws when there is none; it stops by
    // itself at the first character after the digits.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    const int64_t at = std::stoll(err.substr(prefix.size()));
    EXPECT_LE(at, e.noLaterThan) << err;
    EXPECT_NE(err.find("(t = "), std::string::npos) << err;
  }
}

// Covers what is refused before a game starts: status 2, a message that begins as given, and no
// score table created in the folder.
TEST(ReplayRun, BadFilesAndBadUseAreUsageErrors) {
  const std::string& bytes = recordedGame();
  // One bit of the last byte is changed and the length stays, so this file must be called damaged,
  // where the one cut to a third must be called truncated.
  std::string flipped = bytes;
  flipped.back() = static_cast<char>(flipped.back() ^ 0x04);
  struct Case {
    std::string file;
    std::string script;
    std::string args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {bytes.substr(0, bytes.size() / 3), "", "", "quorv2: replay 'r.q2r' is truncated\n"},
      {flipped, "", "", "quorv2: replay 'r.q2r' is damaged ("},
      {"1 key enter\n", "", "", "quorv2: 'r.q2r' is not a replay file\n"},
      {bytes, "1 shot a.png\n2 key enter\n", "",
       "quorv2: s.q2s:2: only shot and dump lines can be used with --replay\n"},
      {bytes, "", " --seed 3", "quorv2: a replay starts as it was recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunDir dir;
    writeBytes(dir / "r.q2r", c.file);
    std::string args = "--headless --replay r.q2r" + c.args;
    if (!c.script.empty()) {
      writeBytes(dir / "s.q2s", c.script);
      args += " --script s.q2s";
    }
    EXPECT_EQ(runHere(dir, args), 2);
    // Compared as a prefix, since some messages go on with details that the table above leaves
    // out.
    EXPECT_EQ(readBytes(dir / "err.txt").rfind(c.message, 0), 0u) << readBytes(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "SCORE.DAT"));
  }
  RunDir dir;
  EXPECT_EQ(runHere(dir, "--headless --replay gone.q2r"), 2);
  EXPECT_EQ(readBytes(dir / "err.txt"),
            "quorv2: cannot read replay 'gone.q2r': No such file or directory\n");
}

// The shared recording was made in a folder without a table, so any table found here differs from
// the one it started with. The replay must refuse with status 2 and leave the player's file byte
// for byte as it was.
TEST(ReplayRun, AHeadlessReplayStartsFromTheRecordedTableAndKeepsADifferentOne) {
  RunDir dir;
  writeBytes(dir / "r.q2r", recordedGame());
  writeBytes(dir / "SCORE.DAT", "\"Someone\",5\r\n");
  EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 2);
  EXPECT_NE(readBytes(dir / "err.txt").find("is not the table the recorded game started with"),
            std::string::npos);
  EXPECT_EQ(readBytes(dir / "SCORE.DAT"), "\"Someone\",5\r\n");
}

// The corpus's hall-of-fame game recorded now, in `dir`: one player wins and types "Ada". With
// `otherSave` another game saves a table while the name is being typed.
RecordedGame hallOfFameGame(const std::string& dir, bool otherSave) {
  // Unlike the runs of the binary, this game is played inside the test process, so the callback
  // can look at the screen and act at a chosen moment. The fixed seed and the fixed plan make it
  // the same game each time.
  Plan plan;
  plan.titleKeys = {"a"};
  plan.lines = {"1", "1", "2", "0", "y", "Ada"};
  plan.moveIntervalMs = 90;
  ConsoleOptions options;
  options.fixedSeed = 11;
  bool saved = false;
  bool stopping = false;
  return recordGame(plan, options, {}, dir, [&](AutoPlayer& p, Phase phase) {
    const std::string screen = p.game().con.screen().textDump();
    // The name prompt lies between the game's first read of the table and its save, so a table
    // written now is one the game has not yet seen. `saved` keeps it to one write while the prompt
    // stays up.
    if (otherSave && !saved && phase == Phase::Prompt &&
        screen.find("Enter Your Name") != std::string::npos) {
      saved = true;
      // A full table of ten entries: one real score of 700 and nine of zero, which leave room for
      // Ada.
      std::string table = "\"Other\",700";
      for (int k = 2; k <= 10; ++k) table += ",\"Late\",0";
      writeBytes(dir + "/SCORE.DAT", table + "\r\n");
    }
    // The stop is set once, half a second after the name appears in the hall of fame. Without the
    // flag each further call would set it again, half a second from that later moment.
    if (!stopping && phase == Phase::HallOfFame && screen.find("Ada") != std::string::npos) {
      stopping = true;
      p.stopAt(p.seconds() + 0.5);
    }
    return stopping;
  });
}

TEST(ReplayRun, ATableChangedDuringTheGameReplaysToTheSameTable) {
  RunDir recorded;
  const RecordedGame game = hallOfFameGame(recorded.path().string(), true);
  const std::string saved = readBytes(recorded / "SCORE.DAT");
  // Both names must be there: Other shows that the save took in the table written meanwhile, Ada
  // that the game added its own entry to it.
  ASSERT_NE(saved.find("\"Other\",700"), std::string::npos) << saved;
  ASSERT_NE(saved.find("\"Ada\""), std::string::npos) << saved;

  RunDir dir;
  // No other game writes a table in this folder, so Other's entry can reach the replayed one only
  // through the recording.
  writeBytes(dir / "r.q2r", game.bytes);
  EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 0) << readBytes(dir / "err.txt");
  EXPECT_EQ(readBytes(dir / "SCORE.DAT"), saved);
}

// Edits of a recording with the checksum made valid again, each caught with what differs.
TEST(ReplayRun, EditsWithAValidChecksumAreCaughtWithWhatDiffers) {
  RunDir recorded;
  const RecordedGame game = hallOfFameGame(recorded.path().string(), true);
  ASSERT_EQ(game.status, 0);
  // The reads are counted in a first pass that changes nothing, so that the edit further down can
  // pick the last one, the read made for the save.
  int reads = 0;
  rewrite(game.bytes, kSameWaits, nullptr, [&](ReplayItem& item) {
    if (item.kind == ReplayItem::Kind::Read) ++reads;
  });
  ASSERT_GE(reads, 4) << "reads at the table's load and at the save";

  struct Edit {
    const char* what;
    std::function<void(int64_t, ReplayWait&, ReplayWriter&, bool&)> wait;
    std::function<void(ReplayItem&)> item;
    std::optional<int> status;
    std::string message;  // in the divergence line
  };
  // Counts up to `reads` within one rewrite. The lambda holds it by reference, so the loop sets it
  // back to 0 before each edit.
  int seenReads = 0;
  const std::vector<Edit> edits = {
      {"a letter of the typed name",
       [](int64_t, ReplayWait& w, ReplayWriter&, bool&) {
         for (RawKey& k : w.keys) {
           if (k.scanCode == 0x20) k.scanCode = 0x2D;  // d -> x
         }
       },
       {},
       {},
       "the screen"},
      {"the table the save read (as a program reading it differently would)",
       kSameWaits,
       [&](ReplayItem& item) {
         // The && counts Read items alone, and the last of them is changed. "Otter" is as long as
         // "Other", so the content differs but not the length.
         if (item.kind == ReplayItem::Kind::Read && ++seenReads == reads) {
           item.read.read.bytes.replace(item.read.read.bytes.find("Other"), 5, "Otter");
         }
       },
       {},
       "SCORE.DAT at "},
      {"a read left out",
       kSameWaits,
       [](ReplayItem& item) {
         if (item.kind == ReplayItem::Kind::Read) {
           item.kind = ReplayItem::Kind::Hash;  // in its place, a hash of nothing
           item.hash = ShortHash{};
         }
       },
       {},
       "the game "},
      {"the table kept at the end",
       kSameWaits,
       [](ReplayItem& item) {
         if (item.kind == ReplayItem::Kind::Outcome) {
           std::string& table = item.outcome.files["SCORE.DAT"].bytes;
           table.replace(table.find("Ada"), 3, "Adx");
         }
       },
       {},
       "SCORE.DAT at the end differs: the recorded game left '"},
      {"the screen kept at the end",
       kSameWaits,
       [](ReplayItem& item) {
         if (item.kind == ReplayItem::Kind::Outcome) item.outcome.hash.screen ^= 1;
       },
       {},
       "the screen at the end differs from the recording"},
      {"the end status", kSameWaits, {}, 1, "the game ended with status 0, the recording with 1"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    seenReads = 0;
    RunDir dir;
    writeBytes(dir / "edited.q2r", rewrite(game.bytes, e.wait, nullptr, e.item, e.status));
    EXPECT_EQ(runHere(dir, "--headless --replay edited.q2r"), 3);
    const std::string err = readBytes(dir / "err.txt");
    EXPECT_NE(err.find("quorv2: replay diverged at wait "), std::string::npos) << err;
    EXPECT_NE(err.find(e.message), std::string::npos) << err;
  }

  // Without its optional hash records the recording still replays to the same end.
  RunDir plain;
  // `editItem` cannot drop an item, so the hashes are turned into Outcome items instead. As
  // rewrite() passes on the last Outcome it meets, the recording's real one has to follow them for
  // the end to stay as recorded.
  writeBytes(plain / "r.q2r", rewrite(game.bytes, kSameWaits, nullptr, [](ReplayItem& item) {
               if (item.kind == ReplayItem::Kind::Hash) item.kind = ReplayItem::Kind::Outcome;
             }));
  EXPECT_EQ(runHere(plain, "--headless --replay r.q2r"), 0) << readBytes(plain / "err.txt");

  // Without its file changes, as a writer before them kept it, the replaying game locks and
  // writes itself, to the same end and table.
  int changes = 0;
  RunDir older;
  writeBytes(older / "r.q2r", rewrite(game.bytes, kSameWaits, nullptr, [&](ReplayItem& item) {
               if (item.kind == ReplayItem::Kind::Change) {
                 ++changes;
                 item.kind = ReplayItem::Kind::Outcome;
               }
             }));
  EXPECT_GE(changes, 4) << "a lock and a write at the load and at the save";
  EXPECT_EQ(runHere(older, "--headless --replay r.q2r"), 0) << readBytes(older / "err.txt");
  // The replaying game did its own writing here, yet the table must equal the recorded one,
  // including the entry that the other game had put there.
  EXPECT_EQ(readBytes(older / "SCORE.DAT"), readBytes(recorded / "SCORE.DAT"));
}

// Makes sixty random one-byte changes and accepts three results: the file is refused (2), the
// replay diverges (3), or it ends with the very status, screen and table of the recorded game. A
// replay that runs through to another end is what fails.
TEST(ReplayRun, AnyEditIsRefusedOrCaughtOrEndsTheSame) {
  RunDir recorded;
  const RecordedGame game = hallOfFameGame(recorded.path().string(), true);
  const std::string table = readBytes(recorded / "SCORE.DAT");
  // Each edit changes one byte anywhere past the magic, the checksum made valid again.
  uint64_t state = 20261225;
  int caught = 0;
  for (int n = 0; n < 60; ++n) {
    // A linear congruential generator with a fixed start, so each run tries the same edits.
    // Overflow is plain wrapping in an unsigned type. The picks use shifted-down bits because the
    // lowest ones of such a generator repeat after few steps.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The range is 4 to size - 5: the four magic bytes and the last four, which hold the checksum,
    // are left alone. For 1000 bytes that is 4 + (0 to 991), or 4 to 995.
    const size_t at = 4 + static_cast<size_t>(state >> 33) % (game.bytes.size() - 8);
    std::string edited = game.bytes;
    // The mask is between 1 and 255, not 0, so the byte really changes.
    edited[at] = static_cast<char>(edited[at] ^ static_cast<char>(1 + (state >> 20) % 255));
    SCOPED_TRACE("byte " + std::to_string(at));
    RunDir dir;
    writeBytes(dir / "r.q2r", withValidCrc(edited));
    // The time is far beyond the end of the game, so the dump shows the last screen, to be
    // compared with the one kept when recording.
    writeBytes(dir / "end.q2s", "1000000 dump final.txt\n");
    const int status = runHere(dir, "--headless --replay r.q2r --script end.q2s");
    if (status == 2 || status == 3) {
      ++caught;
      continue;
    }
    EXPECT_EQ(status, game.status) << readBytes(dir / "err.txt");
    EXPECT_EQ(readBytes(dir / "final.txt"), game.finalDump);
    EXPECT_EQ(readBytes(dir / "SCORE.DAT"), table);
  }
  RecordProperty("caught", caught);
  // Guards against a test that passes because edits go unnoticed: more than 40 of the 60 have to
  // be refused or caught.
  EXPECT_GT(caught, 40) << "most bytes matter";
}

// rewrite() keeps the header, so the copy is made by hand here, with the version changed before
// the writer takes `start`. The changed random state goes to finish(), which makes the replay
// differ at its end and so brings out the note about versions.
TEST(ReplayRun, AnotherProgramsRecordingNamesItsVersionWhenItDiverges) {
  RunDir recorded;
  const RecordedGame game = hallOfFameGame(recorded.path().string(), false);
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  ASSERT_TRUE(parseReplay(game.bytes, start, cursor, waits, error));
  // The same recording as an older program would have written it, ending differently.
  start.programVersion = "0.9.1";
  ReplayWriter writer(start);
  ReplayItem item;
  ReplayOutcome outcome;
  while (cursor.next(item)) {
    if (item.kind == ReplayItem::Kind::Outcome) {
      outcome = item.outcome;
      outcome.hash.random ^= 1;
    }
    writer.add(item);
  }
  RunDir dir;
  writeBytes(dir / "r.q2r", writer.finish(cursor.status(), outcome));
  EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 3);
  const std::string err = readBytes(dir / "err.txt");
  EXPECT_NE(err.find("the random source at the end differs"), std::string::npos) << err;
  // The leading newline asks for the note on a line of its own after the divergence.
  EXPECT_NE(err.find("\nquorv2: the recording was made by quorv2 0.9.1; this is quorv2 "),
            std::string::npos)
      << err;
}

// What can stand at SCORE.DAT that is not a table.
struct Unusable {
  const char* what;
  std::function<void(const std::filesystem::path&)> make;
  const char* reason;
};

// Each entry puts something at the path it is given and names the words the program must use for
// it. Two tests share the list: in one the recorded game meets the thing, in the other the replay
// does.
const std::vector<Unusable>& unusableTables() {
  static const std::vector<Unusable> cases = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      {"a 70 MB file",
       [](const fs::path& p) {
         // Grown from one byte to 70 << 20, that is 73400320 bytes.
         std::ofstream(p).put('x');
         fs::resize_file(p, 70u << 20);  // sparse: no disk taken
       },
       "larger than a score table can be"},
  };
  return cases;
}

// A game that ends in an error must still leave a usable recording. The replay runs in a folder
// without the obstacle, so the same status and reason can come only from what was recorded.
TEST(ReplayRun, AGameThatMetAnUnusableTableReplaysExactly) {
  for (const Unusable& u : unusableTables()) {
    SCOPED_TRACE(u.what);
    RunDir recorded;
    u.make(recorded / "SCORE.DAT");
    writeBytes(recorded / "game.q2s", kGame);
    const int status = runHere(recorded, "--headless --script game.q2s --seed 77 --record r.q2r");
    ASSERT_EQ(status, 1) << "the game ends on the table it cannot use";
    EXPECT_NE(readBytes(recorded / "err.txt").find(u.reason), std::string::npos)
        << readBytes(recorded / "err.txt");

    RunDir dir;
    writeBytes(dir / "r.q2r", readBytes(recorded / "r.q2r"));
    EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 1) << readBytes(dir / "err.txt");
    EXPECT_NE(readBytes(dir / "err.txt").find(u.reason), std::string::npos);
    EXPECT_EQ(readBytes(dir / "err.txt").find("diverged"), std::string::npos)
        << readBytes(dir / "err.txt");
    // symlink_status does not follow links, so even a link that leads nowhere would count as
    // something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "SCORE.DAT"))) << "nothing left behind";
  }
}

// Here the obstacle stands in the replay's own folder, and the recording is of a game that had no
// table. The replay must refuse with the reason and leave the thing as it was, in kind and in
// size.
TEST(ReplayRun, AHeadlessReplayLeavesATableItCannotReadAsItIs) {
  std::vector<Unusable> cases = unusableTables();
  // Root can read a file whatever its mode, so for root this case would find a readable table.
  if (::geteuid() != 0) {
    cases.push_back({"a table of mode 0000",
                     [](const fs::path& p) {
                       writeBytes(p, "\"Mine\",5\r\n");
                       fs::permissions(p, fs::perms::none);
                     },
                     "Permission denied"});
  }
  for (const Unusable& u : cases) {
    SCOPED_TRACE(u.what);
    RunDir dir;
    writeBytes(dir / "r.q2r", recordedGame());
    u.make(dir / "SCORE.DAT");
    const auto before = fs::symlink_status(dir / "SCORE.DAT").type();
    // file_size reports an error for a FIFO or a directory, so 0 stands for them and the
    // comparison of sizes is skipped.
    const auto size = fs::is_regular_file(dir / "SCORE.DAT") ? fs::file_size(dir / "SCORE.DAT") : 0;
    EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 2);
    const std::string err = readBytes(dir / "err.txt");
    EXPECT_EQ(err.rfind("quorv2: cannot replay beside '" + (dir / "SCORE.DAT").string() + "': ", 0),
              0u)
        << err;
    EXPECT_NE(err.find(u.reason), std::string::npos) << err;
    EXPECT_EQ(fs::symlink_status(dir / "SCORE.DAT").type(), before);
    if (size > 0) {
      EXPECT_EQ(fs::file_size(dir / "SCORE.DAT"), size);
    }
  }
}

// kGame without its shots and dumps, for a run that may write nothing but its table and
// recording.
std::string withoutShots(const std::string& script) {
  // The counterpart of shotLines(): it keeps the lines that one drops, and likewise needs a script
  // that ends in a newline. `end` already lies past the newline here.
  std::string lines;
  for (size_t at = 0; at < script.size();) {
    const size_t end = script.find('\n', at) + 1;
    const std::string line = script.substr(at, end - at);
    if (line.find(" shot ") == std::string::npos && line.find(" dump ") == std::string::npos) {
      lines += line;
    }
    at = end;
  }
  return lines;
}

// A text dump's rows as one line: a message longer than a row (one naming a file deep in the
// temporary folder) runs on into the next, and a search must find it across the break.
std::string joinedRows(const std::string& dump) {
  std::string text = dump;
  std::erase(text, '\n');
  return text;
}

// What makes a game's save fail: set up in the game's folder, the game run after `before` in
// `folder` (of the folder `make` was given) with --record `record`, which is `recording` there.
struct FailedSave {
  const char* what;
  std::function<void(const RunDir&)> make;
  std::string before;
  const char* reason;
  std::string folder = ".";
  std::string record = "r.q2r";
  std::string recording = "r.q2r";
  std::string game = Q2_BINARY;
};

TEST(ReplayRun, AGameWhoseSaveFailedReplaysExactly) {
  FileLock anotherGame;
  std::vector<FailedSave> cases = {
      {"its lock held by another game",
       [&](const RunDir& dir) {
         std::string problem;
         ASSERT_EQ(anotherGame.acquire((dir / "SCORE.DAT.lock").string(), 1, {}, problem),
                   FileLock::Outcome::Held)
             << problem;
       },
       "", "another game has held its lock"},
      {"a link into a missing folder",
       [](const RunDir& dir) { fs::create_symlink("gone/SCORE.DAT", dir / "SCORE.DAT"); }, "",
       "/gone/SCORE.DAT.lock (No such file or directory)"},
  };
  // A folder the player may not write, its lock already there: the lock is taken, the write
  // fails. Root writes anywhere, so then the game runs as nobody. The files the test's own shell
  // writes its output to are there before the folder is closed, for a player to write.
  const bool root = ::geteuid() == 0;
  if (!root || std::system("setpriv --version >/dev/null 2>&1") == 0) {
    cases.push_back({"a folder the player may not write",
                     [](const RunDir& dir) {
                       for (const char* name : {"SCORE.DAT.lock", "out.txt", "err.txt"}) {
                         writeBytes(dir / name, "");
                         fs::permissions(dir / name, fs::perms(0666));
                       }
                       fs::create_directory(dir / "out");
                       fs::permissions(dir / "out", fs::perms(0777));
                       fs::permissions(dir.path(), fs::perms(::geteuid() == 0 ? 0755 : 0555));
                     },
                     root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "",
                     "cannot create a file in ", ".", "out/r.q2r", "out/r.q2r",
                     root ? gameOthersMayRun().string() : Q2_BINARY});
  }
  // A full disk: a tiny file system of the game's own, in a mount namespace of its own, filled
  // before the game starts (where the machine lets the test make one).
  const std::string canMount = "unshare -m --propagation private mount -t tmpfs tmpfs '" +
                               fs::temp_directory_path().string() + "' >/dev/null 2>&1";
  if (root && std::system(canMount.c_str()) == 0) {
    cases.push_back(
        {"a full disk", [](const RunDir& dir) { fs::create_directory(dir / "full"); },
         "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=16k tmpfs full && "
         "cd full && cp ../game.q2s . && { head -c 65536 /dev/zero >fill 2>/dev/null; true; } && "
         "exec \"$0\" \"$@\"' ",
         "No space left on device", "full", "../r.q2r", "r.q2r"});
  } else {
    std::cout << "skipped: a full disk (needs root and mount namespaces)\n";
  }
  for (const FailedSave& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir recorded;
    writeBytes(recorded / "game.q2s", withoutShots(kGame));
    c.make(recorded);
    ASSERT_EQ(runHere(recorded, "--headless --script game.q2s --seed 77 --record " + c.record,
                      c.before, c.game),
              1)
        << readBytes(recorded / "err.txt");
    anotherGame.release();
    const std::string err = readBytes(recorded / "err.txt");
    const fs::path table = fs::path(recorded.path() / c.folder).lexically_normal() / "SCORE.DAT";
    EXPECT_EQ(err.rfind("quorv2: Cannot write " + table.string() + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    const std::string bytes = readBytes(recorded / c.recording.c_str());
    fs::permissions(recorded.path(), fs::perms::owner_all, fs::perm_options::add);

    RunDir dir;
    writeBytes(dir / "r.q2r", bytes);
    writeBytes(dir / "end.q2s", "1000000 dump final.txt\n");
    EXPECT_EQ(runHere(dir, "--headless --replay r.q2r --script end.q2s"), 1);
    EXPECT_EQ(readBytes(dir / "err.txt"), err) << "the same failure, and nothing diverged";
    EXPECT_NE(joinedRows(readBytes(dir / "final.txt")).find(c.reason), std::string::npos)
        << "the game showed it";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "SCORE.DAT"))) << "nothing written";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "SCORE.DAT.lock"))) << "nothing locked";

    // The failure made a success, or its message changed, the checksum valid again: caught.
    const std::vector<std::pair<const char*, std::function<void(ReplayChange&)>>> edits = {
        {"the save worked", [](ReplayChange& change) { change.problem.clear(); }},
        {"another message", [](ReplayChange& change) { change.problem[0] = 'c'; }},
    };
    for (const auto& [what, change] : edits) {
      SCOPED_TRACE(what);
      const auto& edit = change;  // clang 14 cannot capture a structured binding in a lambda
      int failures = 0;
      RunDir edited;
      writeBytes(edited / "r.q2r", rewrite(bytes, kSameWaits, nullptr, [&](ReplayItem& item) {
                   if (item.kind == ReplayItem::Kind::Change && !item.change.problem.empty()) {
                     ++failures;
                     edit(item.change);
                   }
                 }));
      ASSERT_EQ(failures, 1);
      EXPECT_EQ(runHere(edited, "--headless --replay r.q2r"), 3) << readBytes(edited / "err.txt");
      EXPECT_NE(readBytes(edited / "err.txt").find("replay diverged at wait "), std::string::npos);
    }
  }
}

// A file the program could not write says why, in the system's words. A file size limit lets
// --record's check at the start pass (it writes nothing) and fails the write at the end.
TEST(ReplayRun, FilesThatCannotBeWrittenAtTheEndSayWhy) {
  const std::string script = withoutShots(kGame);
  RunDir recorded;
  writeBytes(recorded / "game.q2s", script);
  // The limit holds for each file the program writes. Going over it normally kills the process
  // with SIGXFSZ; ignored by the trap, which the program inherits, the signal gives way to a
  // failed write with the error "File too large".
  EXPECT_EQ(runHere(recorded, "--headless --script game.q2s --seed 77 --record r.q2r",
                    "trap '' XFSZ && ulimit -f 1 && "),
            1);
  EXPECT_EQ(readBytes(recorded / "err.txt"), "quorv2: cannot write 'r.q2r': File too large\n");

  // A replay whose game saved a table where its folder takes none (a link into a missing
  // folder, read as no table): the game goes on as recorded, and the replay says what it could
  // not keep.
  RunDir whole;
  writeBytes(whole / "game.q2s", script);
  ASSERT_EQ(runHere(whole, "--headless --script game.q2s --seed 77 --record r.q2r"), 0);
  RunDir dir;
  writeBytes(dir / "r.q2r", readBytes(whole / "r.q2r"));
  // The link leads nowhere, so the replay sees no table at its start, as the recorded game did,
  // and goes ahead. The trouble comes when the table is to be kept.
  fs::create_symlink("gone/SCORE.DAT", dir / "SCORE.DAT");
  EXPECT_EQ(runHere(dir, "--headless --replay r.q2r"), 1);
  const std::string err = readBytes(dir / "err.txt");
  // The status is 1 and not 3, because the game itself went as recorded. The path in the message
  // is that of the recorded game's table, in `whole`, although the write that failed was in `dir`.
  EXPECT_EQ(err.rfind("quorv2: the replay could not save as the recorded game did: Cannot write " +
                          (whole / "SCORE.DAT").string() + ": ",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(err.find("diverged"), std::string::npos) << err;
}

// The three digits typed at 1.2 s arrive one a wait, a millisecond apart, and the dumps at 1.2 and
// 1.201 s fall between them. A shot taken one wait early or late in either run would show a
// different number of digits.
TEST(ReplayRun, ShotsInATypedLineAreTakenAtTheSameMomentRecordingAndReplaying) {
  const std::string script =
      "0.5 key enter\n1.0 key enter\n1.2 type 123\n1.2 dump at.txt\n1.201 dump inside.txt\n"
      "1.5 key enter\n2 quit\n";
  RunDir recorded;
  writeBytes(recorded / "s.q2s", script);
  ASSERT_EQ(runHere(recorded, "--headless --script s.q2s --seed 3 --record r.q2r"), 0);
  RunDir replayed;
  writeBytes(replayed / "r.q2r", readBytes(recorded / "r.q2r"));
  writeBytes(replayed / "s.q2s", shotLines(script));
  ASSERT_EQ(runHere(replayed, "--headless --replay r.q2r --script s.q2s"), 0);
  for (const char* name : {"at.txt", "inside.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readBytes(replayed / name), readBytes(recorded / name));
  }
  // Each sees the screen before its own wait's key: nothing typed yet, then the first digit.
  EXPECT_NE(readBytes(recorded / "at.txt").find("(1 to 9)    "), std::string::npos);
  // The spaces after the 1 are part of the check: they show that the second digit is not on the
  // screen yet.
  EXPECT_NE(readBytes(recorded / "inside.txt").find("(1 to 9) 1  "), std::string::npos);
}

// A game that found a table and never read it (it ended at the title) leaves that table in the
// replay's folder, as it stood in the recorded game's at its end: in the current directory, and
// in a data folder elsewhere, as the window keeps it. A table already there stays.
TEST(ReplayRun, AReplaysFolderHoldsTheTableTheRecordedGameEndedWith) {
  const std::string table = "\"Kept\",900,\"Zero\",0\r\n";
  const struct {
    const char* what;
    const char* dataDir;  // where the recorded game kept its table, from its folder
    const char* script;
  } cases[] = {
      {"ended at the title", ".", "0.5 key q\n1 key y\n3 quit\n"},
      {"quit in its first maze", ".",
       "0.5 key enter\n1 key enter\n+0.2 key enter\n"
       "+0.2 key enter\n+0.2 key enter\n+0.2 key enter\n"
       "4 quit\n"},
      {"its data folder elsewhere", "data", "0.5 key q\n1 key y\n3 quit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir recorded;
    fs::create_directories(recorded / c.dataDir);
    writeBytes(recorded / c.dataDir / "SCORE.DAT", table);
    writeBytes(recorded / "s.q2s", c.script);
    ASSERT_EQ(runHere(recorded, std::string("--headless --script s.q2s --seed 3 --record r.q2r "
                                            "--data-dir ") +
                                    c.dataDir),
              0)
        << readBytes(recorded / "err.txt");
    RunDir replayed;
    writeBytes(replayed / "r.q2r", readBytes(recorded / "r.q2r"));
    EXPECT_EQ(runHere(replayed, "--headless --replay r.q2r"), 0) << readBytes(replayed / "err.txt");
    EXPECT_EQ(readBytes(replayed / "SCORE.DAT"), table);
    // The game did nothing with it: another table where the replay runs is no other start.
    RunDir elsewhere;
    writeBytes(elsewhere / "r.q2r", readBytes(recorded / "r.q2r"));
    writeBytes(elsewhere / "SCORE.DAT", "\"Mine\",1\r\n");
    EXPECT_EQ(runHere(elsewhere, "--headless --replay r.q2r"), 0)
        << readBytes(elsewhere / "err.txt");
    EXPECT_EQ(readBytes(elsewhere / "SCORE.DAT"), "\"Mine\",1\r\n");
  }
}

}  // namespace
}  // namespace q2::test
