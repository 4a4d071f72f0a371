// The replay file on its own: every kind of wait comes back as it was written, and a file that
// is cut short, damaged or not a replay at all is refused with the right reason.
#include "console/replay/replay_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/keys.h"
#include "replays/checksum.h"

namespace q2 {
namespace {

using test::withCrc;

// Builds one wait for the tests below. The hash counts only with a check of Hash and the delta
// only with a time of Delta, so callers leave the others at 0.
ReplayWait wait(WaitTime time, DeadlineCheck check, uint8_t hash = 0, int64_t delta = 0,
                std::vector<RawKey> keys = {}, bool stop = false) {
  ReplayWait w;
  w.time = time;
  w.check = check;
  w.hash = hash;
  w.deltaMicros = delta;
  w.keys = std::move(keys);
  w.stop = stop;
  return w;
}

RawKey key(uint8_t scan, bool extended = false, bool shift = false, bool ctrl = false,
           bool alt = false) {
  RawKey k;
  k.scanCode = scan;
  k.extended = extended;
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  return k;
}

// A start whose values sit near their limits, so that a field cut short on the way would show. The
// seed is above what a signed 32-bit number holds, and the clock is the last microsecond before
// midnight, 86399999999, one below the value the parser refuses.
ReplayStart sampleStart() {
  ReplayStart start;
  start.programVersion = "9.8.7";
  start.display = Display::Cga;
  start.seed = 4000000000u;
  start.clockAtStartMicros = 86399999999;
  start.startMicros = 123456;
  start.lockFlags = 0x60;
  start.stepMicros = 1000;
  return start;
}

ReplayRead fileRead(const char* name, FileRead::Result result, std::string text) {
  ReplayRead r;
  r.name = name;
  // Both arms name a string inside r, so the condition picks where the text is moved: a read that
  // worked keeps it as the bytes, any other result as the problem.
  r.read.result = result;
  (result == FileRead::Result::Read ? r.read.bytes : r.read.problem) = std::move(text);
  return r;
}

// Equality over the fields that carry meaning. A hash is compared only under a check of Hash and a
// delta only under a time of Delta, so the reader may leave anything in the ones that don't apply.
bool sameWait(const ReplayWait& a, const ReplayWait& b) {
  return a.time == b.time && a.check == b.check &&
         (a.check != DeadlineCheck::Hash || a.hash == b.hash) &&
         (a.time != WaitTime::Delta || a.deltaMicros == b.deltaMicros) && a.keys == b.keys &&
         a.stop == b.stop;
}

TEST(ReplayFile, EveryKindOfWaitReadsBackInOrder) {
  // The list is built so that its indexes can be used below: wait 0 has a hash, 1 to 200 are
  // quiet, 201 has a new hash, 202 to 241 are deadlines, 242 to 247 vary in delta and keys, 248 to
  // 310 are keyed steps with quiet runs after them, and 311 stops. Adding a wait in the middle
  // moves the places where the records are put in.
  std::vector<ReplayWait> waits;
  waits.push_back(wait(WaitTime::Step, DeadlineCheck::Hash, 7));
  for (int i = 0; i < 200; ++i) waits.push_back(wait(WaitTime::Step, DeadlineCheck::Same));
  waits.push_back(wait(WaitTime::Step, DeadlineCheck::Hash, 8));
  // Forty waits in a row, each with a hash different from the one before, so none could be written
  // as Same.
  for (int i = 0; i < 40; ++i)
    waits.push_back(wait(WaitTime::Deadline, DeadlineCheck::Hash, static_cast<uint8_t>(i)));
  waits.push_back(wait(WaitTime::Delta, DeadlineCheck::None, 0, 3000, {key(72, true)}));
  waits.push_back(wait(WaitTime::Delta, DeadlineCheck::None, 0, 45000, {key(30, false, true)}));
  // 1500 is not a whole number of milliseconds, unlike the 3000 and 45000 before it, so the delta
  // must keep its microseconds.
  waits.push_back(wait(WaitTime::Delta, DeadlineCheck::None, 0, 1500, {key(0xFE)}));
  waits.push_back(wait(WaitTime::Step, DeadlineCheck::Same));
  waits.push_back(wait(WaitTime::Delta, DeadlineCheck::Hash, 9, 17, {}));
  waits.push_back(wait(WaitTime::Delta, DeadlineCheck::Hash, 10, 5,
                       {key(1), key(28, true, false, true, true), key(0x5F)}));
  // Keyed steps followed by 0, 20 and 40 quiet waits, so a key comes back both right before
  // another key and before a run.
  for (int k = 0; k < 3; ++k) {
    waits.push_back(wait(WaitTime::Step, DeadlineCheck::Same, 0, 0, {key(75, true)}));
    for (int i = 0; i < 20 * k; ++i) waits.push_back(wait(WaitTime::Step, DeadlineCheck::Same));
  }
  waits.push_back(wait(WaitTime::Step, DeadlineCheck::Hash, 11, 0, {key(2)}, true));

  // Reads and hashes between waits, each where it was written.
  const ReplayRead table =
      fileRead("SCORE.DAT", FileRead::Result::Read, std::string("\"A\",1\r\n\0x", 9));
  const ReplayRead fifo = fileRead("SCORE.DAT", FileRead::Result::NotRegular, "it is a FIFO");
  const ShortHash hash = {0xFFFFFFFEu, {1, 2, 3, 4, 0xFF}};
  // One change that worked and one that failed, because the format treats them differently: the
  // cases of NewRecordsAndEveryFieldAreChecked accept the first only as an optional record and the
  // second only as a required one.
  const ReplayChange locked{FileChange::Lock, "/d/SCORE.DAT", ""};
  const ReplayChange unwritten{FileChange::Write, "/d/SCORE.DAT",
                               "Cannot write /d/SCORE.DAT: No space left on device"};
  ReplayOutcome outcome;
  outcome.hash = {11, 12, 13, 14, 0xFEDCBA9876543210ULL};
  outcome.files["SCORE.DAT"] = table.read;
  // A failed read with neither bytes nor message must come back just as empty, beside a file that
  // has contents.
  outcome.files["OTHER.DAT"].result = FileRead::Result::Failed;

  ReplayWriter writer(sampleStart());
  for (size_t i = 0; i < waits.size(); ++i) {
    // Each extra goes in before the wait of the same index. The new step is set among the deadline
    // waits, while the hash at 100 and the records at 300 and 301 fall inside runs of quiet waits,
    // so a run has to be split there without losing or moving a wait.
    if (i == 205) writer.setStep(2500);
    if (i == 0) writer.addRead(table);
    if (i == 100) writer.addHash(hash);
    if (i == 300) writer.addRead(fifo);
    if (i == 301) {
      writer.addChange(locked);
      writer.addChange(unwritten);
    }
    writer.add(waits[i]);
  }
  // A negative status checks that the sign survives the file.
  const std::string bytes = writer.finish(-7, outcome);

  ReplayStart start;
  ReplayCursor cursor;
  int64_t count = 0;
  ReplayError error;
  ASSERT_TRUE(parseReplay(bytes, start, cursor, count, error)) << error.message("x");
  const ReplayStart want = sampleStart();
  EXPECT_EQ(start.programVersion, want.programVersion);
  EXPECT_EQ(start.display, want.display);
  EXPECT_EQ(start.seed, want.seed);
  EXPECT_EQ(start.clockAtStartMicros, want.clockAtStartMicros);
  EXPECT_EQ(start.startMicros, want.startMicros);
  EXPECT_EQ(start.lockFlags, want.lockFlags);
  EXPECT_EQ(start.format, 2);
  EXPECT_TRUE(start.tableRead);
  EXPECT_TRUE(start.changesRecorded);
  EXPECT_EQ(start.scoreTable, table.read.bytes) << "the first read of the table is the start";
  // Only waits are counted: the reads, the hash, the changes and the outcome are left out, which
  // makes 312.
  EXPECT_EQ(count, static_cast<int64_t>(waits.size()));

  ReplayItem got;
  // Takes the next item from the cursor and expects this read. A failed ASSERT in here leaves only
  // the lambda, and the test goes on.
  auto expectRead = [&](const ReplayRead& r) {
    ASSERT_TRUE(cursor.next(got));
    ASSERT_EQ(got.kind, ReplayItem::Kind::Read);
    EXPECT_EQ(got.read.name, r.name);
    EXPECT_EQ(got.read.read, r.read);
  };
  // Must take items in the order the writing loop put them in. The change of step is no item of
  // its own: it shows only in stepMicros, which gives 1000 up to wait 204 and 2500 from wait 205.
  for (size_t i = 0; i < waits.size(); ++i) {
    if (i == 0) expectRead(table);
    if (i == 100) {
      ASSERT_TRUE(cursor.next(got));
      ASSERT_EQ(got.kind, ReplayItem::Kind::Hash);
      EXPECT_EQ(got.hash, hash);
    }
    if (i == 300) expectRead(fifo);
    if (i == 301) {
      for (const ReplayChange& c : {locked, unwritten}) {
        ASSERT_TRUE(cursor.next(got));
        ASSERT_EQ(got.kind, ReplayItem::Kind::Change);
        EXPECT_EQ(got.change.change, c.change);
        EXPECT_EQ(got.change.name, c.name);
        EXPECT_EQ(got.change.problem, c.problem);
      }
    }
    ASSERT_TRUE(cursor.next(got)) << "wait " << i;
    ASSERT_EQ(got.kind, ReplayItem::Kind::Wait) << "wait " << i;
    EXPECT_TRUE(sameWait(got.wait, waits[i])) << "wait " << i;
    EXPECT_EQ(cursor.stepMicros(), i < 205 ? 1000 : 2500) << "wait " << i;
  }
  ASSERT_TRUE(cursor.next(got));
  ASSERT_EQ(got.kind, ReplayItem::Kind::Outcome);
  EXPECT_EQ(got.outcome.hash, outcome.hash);
  EXPECT_EQ(got.outcome.files, outcome.files);
  // The outcome is the last item. The status and the error are looked at once next has returned
  // false, when the whole file has been walked.
  EXPECT_FALSE(cursor.next(got));
  EXPECT_EQ(cursor.status(), -7);
  EXPECT_EQ(cursor.error().kind, ReplayError::Kind::None);
  // Two hundred quiet waits and a deadline change cost a few bytes, not one a wait.
  EXPECT_LT(bytes.size(), 300u + 2 * 16 + unwritten.problem.size())
      << "and the changes their paths and message, with a few bytes of framing";
}

TEST(ReplayFile, BadFilesAreRefusedWithTheirReason) {
  ReplayWriter writer(sampleStart());
  writer.add(wait(WaitTime::Step, DeadlineCheck::Hash, 1));
  writer.add(wait(WaitTime::Delta, DeadlineCheck::None, 0, 2000, {key(57)}));
  const std::string good = writer.finish(0, {});
  using Kind = ReplayError::Kind;
  // Returns only the reason, which stays None when the file is accepted.
  auto kindOf = [](const std::string& bytes) {
    ReplayStart start;
    ReplayCursor cursor;
    int64_t count = 0;
    ReplayError error;
    parseReplay(bytes, start, cursor, count, error);
    return error.kind;
  };
  EXPECT_EQ(kindOf(good), Kind::None);
  EXPECT_EQ(kindOf(""), Kind::NotReplay);
  EXPECT_EQ(kindOf("1 key enter\n"), Kind::NotReplay);
  // The cuts start after the four bytes of the magic, since a shorter file is not known as a
  // replay at all. Where the cut falls decides which of the two reasons is given, so both are
  // allowed.
  for (size_t cut = 4; cut < good.size(); ++cut) {
    const Kind kind = kindOf(good.substr(0, cut));
    EXPECT_TRUE(kind == Kind::Truncated || kind == Kind::Damaged) << "cut at " << cut;
  }
  EXPECT_EQ(kindOf(good.substr(0, good.size() - 1)), Kind::Truncated);
  // One flipped bit can hit the format, a record or the checksum itself, so the reason varies.
  // What must hold is that no such file is accepted.
  for (size_t at = 4; at < good.size(); ++at) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    EXPECT_NE(kindOf(flipped), Kind::None) << "flip at " << at;
  }
  EXPECT_EQ(kindOf(good + "x"), Kind::Damaged);
  std::string newer = good;
  // Byte 4, right after the magic, is the format. The checksum is not made valid again, so this
  // also holds the parser to judging the format before the checksum; otherwise the file would be
  // called damaged.
  newer[4] = 4;
  EXPECT_EQ(kindOf(newer), Kind::NewerFormat);

  ReplayError error;
  error.kind = Kind::Truncated;
  EXPECT_EQ(error.message("a.q2r"), "replay 'a.q2r' is truncated");
}

// A format 2 file put together byte by byte: the header, `records`, then an empty outcome, the
// status 0 and a valid checksum.
std::string varint(uint64_t v) {
  // Seven bits a byte, lowest first, with the high bit set while more follow: 1000 becomes E8 07.
  // Zero still takes one byte, from the push after the loop.
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

// The size before the payload is what lets a reader pass over a kind it doesn't know: record(0xF0,
// 77, "anything") is F0 4D 08 and then the eight letters. In the cases below 0xF0 marks a record
// as optional and 0xF1 as required.
std::string record(uint8_t marker, uint64_t kind, const std::string& payload) {
  return std::string(1, static_cast<char>(marker)) + varint(kind) + varint(payload.size()) +
         payload;
}

std::string handMade(const std::string& records, const std::string& version = "9.8.7",
                     uint64_t clock = 0, uint8_t lock = 0x20, bool outcome = true) {
  std::string b = "Q2RP" + varint(2) + varint(version.size()) + version;
  // The explicit length is needed, here and for the status below, because a plain literal would
  // end at its first zero byte.
  b += std::string("\0\0", 2) + varint(clock) + varint(0);
  b.push_back(static_cast<char>(lock));
  b += varint(1000) + records;
  // Forty zero bytes for the hashes, then a count of no files. Leaving the record out makes the
  // file of the "no outcome" case.
  if (outcome) b += record(0xF1, 3, std::string(40, '\0') + varint(0));
  b += std::string("\xE2\0", 2);
  // The checksum is taken last, over everything from the magic on, so a case fails for the field
  // it sets and not for the checksum.
  return withCrc(b);
}

TEST(ReplayFile, NewRecordsAndEveryFieldAreChecked) {
  auto parse = [](const std::string& bytes, ReplayError& error, int64_t& waits) {
    ReplayStart start;
    ReplayCursor cursor;
    return parseReplay(bytes, start, cursor, waits, error);
  };
  const std::string oneWait = std::string(1, '\x01');
  // The payload of a read: the name with its length, a result byte, the contents with their
  // length. The name and its length take 10 bytes, so substr(10) in the folder case keeps the
  // result and contents and puts another name before them.
  std::string read = varint(9) + "SCORE.DAT" + std::string(1, '\0') + varint(2) + "ab";
  // A lock (0) or write (1) of SCORE.DAT, with its message ("" when it worked).
  auto change = [](char what, const std::string& problem) {
    return std::string(1, what) + varint(9) + "SCORE.DAT" + varint(problem.size()) + problem;
  };
  struct Case {
    const char* what;
    std::string bytes;
    ReplayError::Kind kind;
    std::string detail;  // the start of the error's detail
  };
  // Accepted cases carry exactly one wait, which the loop relies on. The two clock cases stand on
  // either side of the limit: 86399999999 passes, 86400000000 does not. A change that worked must
  // be optional and one that failed required, so a reader that doesn't know the kind would pass
  // over the first and refuse the second, as the two cases of record 77 show.
  const std::vector<Case> cases = {
      {"a plain file", handMade(oneWait), ReplayError::Kind::None, ""},
      {"an unknown optional record passed over", handMade(record(0xF0, 77, "anything") + oneWait),
       ReplayError::Kind::None, ""},
      {"a known record", handMade(record(0xF1, 1, read) + oneWait), ReplayError::Kind::None, ""},
      {"an unknown required record", handMade(record(0xF1, 77, "x") + oneWait),
       ReplayError::Kind::NewerFormat, "record 77"},
      {"a newer format", "Q2RP" + varint(4) + varint(5) + "9.9.9" + "whatever",
       ReplayError::Kind::NewerFormat, "file format 4"},
      {"a typed key in format 2", handMade(std::string("\xE0\0\x01\x70\x12", 5) + "e"),
       ReplayError::Kind::Damaged, "bad key"},
      {"the clock at 24:00:00", handMade(oneWait, "1", 86400000000ULL), ReplayError::Kind::Damaged,
       "bad clock"},
      {"the clock just before midnight", handMade(oneWait, "1", 86399999999ULL),
       ReplayError::Kind::None, ""},
      {"an unknown lock flag", handMade(oneWait, "1", 0, 0x21), ReplayError::Kind::Damaged,
       "bad lock flags"},
      {"a control character in the version", handMade(oneWait, "1\n"), ReplayError::Kind::Damaged,
       "bad version"},
      {"a read of an unknown result",
       handMade(record(0xF1, 1, varint(1) + "A" + std::string(1, '\x07') + varint(0))),
       ReplayError::Kind::Damaged, "bad file result"},
      {"a read of a folder", handMade(record(0xF1, 1, varint(2) + "a/" + read.substr(10))),
       ReplayError::Kind::Damaged, "bad file name"},
      {"a read marked optional", handMade(record(0xF0, 1, read)), ReplayError::Kind::Damaged,
       "bad record"},
      {"a lock that worked, optional", handMade(record(0xF0, 4, change(0, "")) + oneWait),
       ReplayError::Kind::None, ""},
      {"a write that failed, required",
       handMade(record(0xF1, 4, change(1, "Cannot write")) + oneWait), ReplayError::Kind::None, ""},
      {"a failure marked optional", handMade(record(0xF0, 4, change(1, "Cannot write"))),
       ReplayError::Kind::Damaged, "bad record"},
      {"a success marked required", handMade(record(0xF1, 4, change(0, ""))),
       ReplayError::Kind::Damaged, "bad record"},
      {"an unknown change", handMade(record(0xF0, 4, change(2, ""))), ReplayError::Kind::Damaged,
       "bad file change"},
      {"a change of a folder",
       handMade(record(0xF0, 4, std::string(1, '\0') + varint(2) + "a/" + varint(0))),
       ReplayError::Kind::Damaged, "bad file name"},
      {"a record longer than its fields", handMade(record(0xF1, 1, read + "x")),
       ReplayError::Kind::Damaged, "bad record length"},
      {"no outcome", handMade(oneWait, "1", 0, 0, false), ReplayError::Kind::Damaged, "no outcome"},
      {"a wait after the outcome",
       handMade(record(0xF1, 3, std::string(40, '\0') + varint(0)) + oneWait),
       ReplayError::Kind::Damaged, "a record after the outcome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayError error;
    int64_t waits = 0;
    EXPECT_EQ(parse(c.bytes, error, waits), c.kind == ReplayError::Kind::None);
    EXPECT_EQ(error.kind, c.kind) << error.detail;
    // Finding the detail at position 0 makes this a test of how the text starts. An empty detail
    // matches any text.
    EXPECT_EQ(error.detail.rfind(c.detail, 0), 0u) << error.detail;
    if (c.kind == ReplayError::Kind::None) {
      EXPECT_EQ(waits, 1);
    }
  }

  ReplayError error;
  int64_t waits = 0;
  parse(handMade(record(0xF1, 77, "x")), error, waits);
  EXPECT_EQ(error.message("a.q2r"),
            "replay 'a.q2r' needs a newer quorv2 (record 77, written by quorv2 9.8.7)");
  // This file ends after the version and has no checksum, yet the message names both numbers. So
  // the magic, the format and the version must keep their places in later formats. The same error
  // object is used again, and the second parse has to replace what the first left in it.
  parse("Q2RP" + varint(4) + varint(5) + "9.9.9", error, waits);
  EXPECT_EQ(error.message("a.q2r"),
            "replay 'a.q2r' needs a newer quorv2 (file format 4, written by quorv2 9.9.9)");
}

TEST(ReplayFile, DeadlinesRoundUpToTheMicrosecond) {
  // The two checks together ask for the smallest count of microseconds not below the deadline:
  // 0.0549254 s is 54925.4 and gives 54926, 1e-7 gives 1, and 0 stays 0.
  for (const double d : {0.0, 1e-7, 0.0549254, 12.3456789, 43200.000001, 1234567.8912345}) {
    const int64_t us = deadlineMicros(d);
    EXPECT_GE(static_cast<double>(us) / 1e6, d) << d;
    EXPECT_LT(static_cast<double>(us - 1) / 1e6, d) << d;
  }
  // No deadline at all needs a case of its own, since converting an infinite double to an integer
  // is undefined in C++.
  EXPECT_EQ(deadlineMicros(INFINITY), INT64_MAX);
}

TEST(ReplayFile, KeysKeepTheCharacterTheirKeyboardTyped) {
  // A layout's letter on the E key, a dead key, an online host's letter with Shift: kept as
  // they were, in a file of format 3; a recording without them stays format 2.
  RawKey layout{scan::kE};
  layout.typed = true;
  layout.character = 0x82;
  RawKey dead{scan::kF, true};
  dead.typed = true;
  RawKey alone;
  alone.typed = true;
  alone.character = 'D';
  alone.shift = true;
  // The plain pass guards the older format: a writer that always chose the typed one would pass
  // the other half.
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed keys" : "plain keys");
    const std::vector<RawKey> keys =
        typed ? std::vector<RawKey>{layout, dead, alone} : std::vector<RawKey>{RawKey{scan::kE}};
    // The writer is not told a format. It has to follow from the keys added afterwards, although
    // it stands at the head of the file.
    ReplayWriter writer(sampleStart());
    for (const RawKey& key : keys) {
      ReplayWait wait;
      wait.keys = {key};
      writer.add(wait);  // one key, a step later
      // The same wait is changed and added again with its key still in it, so every key is written
      // in two forms.
      wait.time = WaitTime::Delta;
      wait.deltaMicros = 3000;
      wait.check = DeadlineCheck::None;
      writer.add(wait);  // one key, whole milliseconds later
    }
    ReplayWait both;
    both.keys = keys;
    writer.add(both);  // a wait in full
    const std::string bytes = writer.finish(0, ReplayOutcome{});
    ReplayStart start;
    ReplayCursor cursor;
    int64_t count = 0;
    ReplayError error;
    ASSERT_TRUE(parseReplay(bytes, start, cursor, count, error)) << error.message("x");
    EXPECT_EQ(start.format, typed ? kReplayTypedFormat : kReplayFormat);
    std::vector<RawKey> read;
    ReplayWait w;
    while (cursor.next(w)) read.insert(read.end(), w.keys.begin(), w.keys.end());
    // Each key twice, then all of them once more from the last wait: nine keys in the typed pass,
    // three in the plain one.
    std::vector<RawKey> want;
    for (const RawKey& key : keys) want.insert(want.end(), {key, key});
    want.insert(want.end(), keys.begin(), keys.end());
    EXPECT_TRUE(read == want);
  }
}

}  // namespace
}  // namespace q2
