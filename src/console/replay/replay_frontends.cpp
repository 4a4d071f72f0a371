/*
 * Records a console run as an ordered list of waits, state hashes, file reads and file changes,
 * and later answers the same calls from such a list. While recording, calls go to the wrapped
 * frontend and what came back is written down; on replay they take the next item and compare it
 * with what the game asks. Both sides advance the held clock and the previous deadline in their
 * own wait, in the same way, because the compact forms of a wait are decoded against those two
 * values. The first mismatch ends the replay with a message. finish comes last, while the console
 * can still be hashed.
 */
#include "console/replay/replay_frontends.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "console/console.h"
#include "console/host_files.h"
#include "console/keys.h"

namespace q2 {

namespace {

// A wait that overshot its deadline by more than this (the process was stopped, the machine was
// busy) keeps its real time, so that the console never falls behind the real clock.
constexpr double kSnapSlack = 0.005;
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

// Rounds to the nearest microsecond: a product such as 1099.9999999 becomes 1100, where truncation
// would lose one.
int64_t micros(double seconds) {
  return std::llround(seconds * 1e6);
}

constexpr int64_t kHashEvery = 1000000;  // a state hash at least once a clock second
// How far a replay at its pace may run ahead of the real clock between two frames: waits that
// show nothing new are answered without sleeping, so that a recording of a thousand waits a
// second costs what the live game's few waits a second do, and Escape still ends it at once.
constexpr double kMaxAhead = 0.05;

std::string fileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a file-change record does to the file it names, for a message.
std::string changing(const ReplayChange& change) {
  return (change.change == FileChange::Lock ? "locks " : "writes ") + change.name;
}

// What the recording does at the item where the game did something else.
std::string recordingDoes(const ReplayItem& item) {
  switch (item.kind) {
    case ReplayItem::Kind::Read:
      return "reads " + item.read.name;  // the whole path: it may be the folder
    case ReplayItem::Kind::Change:
      return changing(item.change);
    case ReplayItem::Kind::Outcome:
      return "ends";
    // A Hash item lands here too: the recorder adds one just before a wait, so a wait is what
    // comes next.
    default:
      return "waits";
  }
}

// A few bytes of a file around `at`, printable, for a message.
std::string excerpt(const FileRead& file, size_t at) {
  if (file.result != FileRead::Result::Read) {
    return file.result == FileRead::Result::Absent ? "no file" : "a file it could not read";
  }
  // Starts up to 12 bytes before the difference, so at = 20 shows bytes 8 to 55. Since `at` may
  // not exceed the file's size, neither does `from`, and substr cannot throw.
  const size_t from = at > 12 ? at - 12 : 0;
  std::string out = from > 0 ? "..." : "";
  const std::string_view part = std::string_view(file.bytes).substr(from, 48);
  for (const char c : part) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      // Where char is signed, bytes from 0x80 up are negative; the cast sorts them above 0x7E, so
      // they and the remaining control characters become '?'.
      out += '?';
    } else {
      out += c;
    }
  }
  if (from + part.size() < file.bytes.size()) out += "...";
  return "'" + out + "'";
}

}  // namespace

ReplayStart RecordingFrontend::startOf(Frontend& inner, ReplayStart start) {
  start.clockAtStartMicros = micros(inner.clockAtStart());
  // Bits outside 0x70 are dropped here, before both the file and this run's console get the value,
  // so the two start alike.
  start.lockFlags = inner.initialLockFlags() & 0x70;
  start.startMicros = std::max<int64_t>(0, micros(inner.now()));
  start.stepMicros = 1000;
  return start;
}

// Members are built in the order the class declares them, so start_ is already filled from `inner`
// when writer_ copies or reads it.
RecordingFrontend::RecordingFrontend(Frontend& inner, ReplayStart start, bool realClock)
    : HeldClockFrontend(inner),
      realClock_(realClock),
      start_(startOf(inner, std::move(start))),
      writer_(start_) {
  startAs(start_);
  // Must equal the step in the start given to the writer, because a Step wait carries no delta of
  // its own.
  step_ = start_.stepMicros;
}

bool RecordingFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  // The state the wait starts from, which the same inputs reproduce: kept every clock second.
  if (console_ && held_ >= nextHash_) {
    writer_.addHash(shortHash(hashState(*console_)));
    // Moves to the next whole second after held_: at 2,300,000 it becomes 3,000,000. A wait that
    // skips several seconds therefore leads to one hash, not one for each second.
    nextHash_ = (held_ / kHashEvery + 1) * kHashEvery;
  }
  // The caller's vector may already hold keys; those past this index belong to this wait.
  const size_t before = keys.size();
  const bool goOn = inner_.wait(deadline, keys);
  const double real = inner_.now();
  const int64_t due = deadlineMicros(deadline);

  ReplayWait w;
  w.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(before), keys.end());
  w.stop = !goOn;
  // The console clock may stand still but must not run backwards, even if the inner clock reads
  // less than held_.
  int64_t t = std::max(held_, micros(real));
  if (realClock_) {
    if (w.keys.empty() && goOn && due != kNoDeadline && due > held_ && real >= deadline &&
        real - deadline < kSnapSlack) {
      // With a deadline of 2.000 s, a return at 2.0013 s is taken as 2.000, while one at 2.010 s
      // keeps its real time. The test due > held_ keeps the clock moving forward.
      t = due;
    } else if (!w.keys.empty()) {
      // Rounds down to whole milliseconds since the last wait: from 1,000,000 a key at 1,016,700
      // is kept as 1,016,000. Under a millisecond, the clock stays where it was.
      t = held_ + (t - held_) / 1000 * 1000;
    }
  }

  const DeadlineCheck checkNew =
      due == previousDeadline_ ? DeadlineCheck::Same : DeadlineCheck::Hash;
  w.hash = deadlineHash(due);
  if (w.keys.empty() && !w.stop) {
    const int64_t delta = t - held_;
    // A second equal delta in a row becomes the new step. With step 1000 and two waits of 16000,
    // the first is written as a Delta, the second sets the step to 16000 and is written as a Step.
    // setStep must reach the writer before that wait is added.
    if (delta != step_ && t != due && delta > 0 && delta == lastDelta_) {
      writer_.setStep(delta);
      step_ = delta;
    }
    lastDelta_ = delta;
    if (delta == step_) {
      w.time = WaitTime::Step;
      w.check = checkNew;
    } else if (t == due) {
      w.time = WaitTime::Deadline;
      // The replay takes the time from the game's own deadline here, so the hash has to confirm
      // that deadline first.
      w.check = DeadlineCheck::Hash;
    } else {
      w.time = WaitTime::Delta;
      w.deltaMicros = delta;
      w.check = DeadlineCheck::Hash;
    }
  } else if (t - held_ == step_) {
    w.time = WaitTime::Step;
    w.check = checkNew;
  } else {
    w.time = WaitTime::Delta;
    w.deltaMicros = t - held_;
    // A key's wait usually ends before its deadline, which the next wait then checks.
    w.check = w.keys.size() == 1 && !w.stop ? DeadlineCheck::None : DeadlineCheck::Hash;
  }
  writer_.add(w);
  // Updated after every wait, even one with no deadline check, as ReplayFrontend::wait does too;
  // otherwise a later Same check would compare different deadlines.
  held_ = t;
  previousDeadline_ = due;
  return goOn;
}

FileRead RecordingFrontend::readFile(const std::string& path, size_t maxBytes,
                                     std::string_view what) {
  FileRead read = inner_.readFile(path, maxBytes, what);
  writer_.addRead(ReplayRead{path, read});
  // Any attempt at this exact path counts, failed or not, since its result is now in the
  // recording.
  if (path == table_) tableRead_ = true;
  return read;
}

std::string RecordingFrontend::changeFile(FileChange change, const std::string& path,
                                          const std::function<std::string()>& make) {
  std::string problem = inner_.changeFile(change, path, make);
  // Added after the change was tried, because the resulting problem text is part of the record and
  // is what a replay hands back.
  writer_.addChange(ReplayChange{change, path, problem});
  return problem;
}

std::string RecordingFrontend::finish(int status) {
  if (!table_.empty() && !tableRead_) {
    std::string bytes;
    std::string problem;
    // As much of a table as a recording holds; the game itself reads far less.
    constexpr size_t kMaxTableBytes = size_t{16} << 20;
    if (readRegularFile(inner_.hostPath(table_), kMaxTableBytes, "a score table", bytes, problem) ==
        ReadOutcome::Read) {
      // Reached only after a successful read; otherwise the table is left out and `problem` is
      // dropped without failing the recording.
      writer_.addUnreadTable(bytes);
    }
  }
  ReplayOutcome outcome;
  if (console_) {
    outcome.hash = hashState(*console_);
    outcome.files = console_->filesSeen();
  }
  return writer_.finish(status, outcome);
}

ReplayFrontend::ReplayFrontend(Frontend& inner, const ReplayStart& start, ReplayCursor cursor,
                               bool realPace)
    : HeldClockFrontend(inner),
      cursor_(std::move(cursor)),
      format_(start.format),
      changesRecorded_(start.changesRecorded),
      realPace_(realPace) {
  startAs(start);
  // If inner reads 50.0 s and the recording starts at 2.0 s, the offset is 48, so recorded moment
  // 3.5 falls at 51.5. Without real pace it stays 0 and tone times pass unchanged.
  if (realPace_) offset_ = inner_.now() - static_cast<double>(start.startMicros) / 1e6;
}

// Overwrites divergence_ with the message's first half, so callers append their detail afterwards.
// ended_ then makes later waits return false and, for a format 2 recording, reads fail. The wait
// number counts from 1 and names the one not yet answered.
bool ReplayFrontend::diverge() {
  char line[96];
  std::snprintf(line, sizeof line, "replay diverged at wait %lld (t = %.6f s)",
                static_cast<long long>(answered_ + 1), static_cast<double>(held_) / 1e6);
  divergence_ = line;
  ended_ = true;
  return false;
}

bool ReplayFrontend::pace(int64_t micros) {
  const double target = static_cast<double>(micros) / 1e6 + offset_;
  // The inner wait can return early on a key, hence the loop. False means the viewer closed the
  // window or pressed the plain Escape key. A target already past returns true without looking at
  // keys.
  while (inner_.now() < target) {
    ignored_.clear();
    if (!inner_.wait(target, ignored_)) return false;
    for (const RawKey& key : ignored_) {
      if (key.scanCode == scan::kEscape && !key.extended) return false;
    }
  }
  return true;
}

// At the end it returns false yet still sets the kind, so callers that look at the kind alone
// report that the recording ends.
bool ReplayFrontend::take(ReplayItem& item) {
  if (cursor_.next(item)) return true;
  item.kind = ReplayItem::Kind::Outcome;  // the end, with no outcome recorded (format 1)
  return false;
}

std::string ReplayFrontend::differences(const StateHash& recorded, const StateHash& now,
                                        const char* when) {
  std::string files = "the files";
  if (console_ && console_->filesSeen().size() == 1) files = console_->filesSeen().begin()->first;
  const std::pair<bool, std::string> parts[] = {
      {recorded.screen != now.screen, "the screen"},
      {recorded.console != now.console, "the console's state"},
      {recorded.speaker != now.speaker, "the speaker"},
      {recorded.files != now.files, files},
      {recorded.random != now.random, "the random source"},
  };
  std::string out;
  int count = 0;
  for (const auto& [differs, name] : parts) {
    if (!differs) continue;
    if (count++ > 0) out += ", ";
    out += name;
  }
  if (count == 0) return "";
  // One part gives "the screen at 3.0 s differs from the recording"; two give "the screen, the
  // speaker at 3.0 s differ from the recording".
  return out + " " + when + (count > 1 ? " differ" : " differs") + " from the recording";
}

bool ReplayFrontend::checkHash(const ShortHash& recorded) {
  if (!console_) return true;
  const StateHash now = hashState(*console_);
  const ShortHash mine = shortHash(now);
  if (mine.combined == recorded.combined) return true;
  // The recorded parts, widened so that the parts whose bytes differ compare as different.
  StateHash wide = now;
  // This order must match that of ShortHash's parts, or the message names the wrong one.
  uint64_t* parts[] = {&wide.screen, &wide.console, &wide.speaker, &wide.files, &wide.random};
  for (size_t i = 0; i < recorded.parts.size(); ++i) {
    // Flipping every bit makes the value surely unequal to `now`, while untouched parts stay
    // equal, so differences names just the parts that changed.
    if (recorded.parts[i] != mine.parts[i]) *parts[i] = ~*parts[i];
  }
  char when[48];
  std::snprintf(when, sizeof when, "at %.1f s", static_cast<double>(held_) / 1e6);
  std::string what = differences(wide, now, when);
  // The combined hash can differ while each short part agrees; the message then names no part.
  if (what.empty()) what = std::string("the state ") + when + " differs from the recording";
  diverge();
  divergence_ += ": " + what;
  return false;
}

FileRead ReplayFrontend::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  if (format_ < 2) return inner_.readFile(path, maxBytes, what);
  FileRead failed;
  failed.result = FileRead::Result::Failed;
  failed.problem = "the replay diverged";
  if (ended_) return failed;
  const std::string name = fileName(path);
  ReplayItem item;
  take(item);
  // The full path must match; the bare file name serves only the message.
  if (item.kind == ReplayItem::Kind::Read && item.read.name == path) return item.read.read;
  diverge();
  divergence_ += ": the game reads " + name + " where the recording " + recordingDoes(item);
  return failed;
}

std::string ReplayFrontend::changeFile(FileChange change, const std::string& path,
                                       const std::function<std::string()>& make) {
  if (format_ < 2 || !changesRecorded_) return make();
  if (ended_) return "Cannot write " + path + ": the replay diverged";
  ReplayItem item;
  take(item);
  if (item.kind == ReplayItem::Kind::Change && item.change.change == change &&
      item.change.name == path) {
    // `make` is not called here: a recorded failure is repeated without trying the write, and a
    // lock is answered without taking one.
    if (!item.change.problem.empty() || change == FileChange::Lock) return item.change.problem;
    // No other game shares the replay's folder, so its writes take no lock.
    const std::string problem = make();
    // Keeps the first failure for unwritten() and still reports success, since the recorded game
    // went on from a write that worked.
    if (!problem.empty() && unwritten_.empty()) unwritten_ = problem;
    return "";
  }
  diverge();
  divergence_ += ": the game " + changing(ReplayChange{change, fileName(path), ""}) +
                 " where the recording " + recordingDoes(item);
  return "Cannot write " + path + ": the replay diverged";
}

std::string ReplayFrontend::hostPath(const std::string& path) {
  if (folder_.empty()) return inner_.hostPath(path);
  // Directories are dropped: "a/b.txt" goes to b.txt directly in the folder.
  return folder_ + "/" + fileName(path);
}

bool ReplayFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  if (ended_) return false;
  const int64_t due = deadlineMicros(deadline);
  ReplayItem item;
  take(item);
  if (item.kind == ReplayItem::Kind::Hash) {
    // Checked before held_ moves, because the recorder hashed the state its wait started from.
    if (!checkHash(item.hash)) return false;
    take(item);
  }
  if (item.kind != ReplayItem::Kind::Wait) {
    diverge();
    divergence_ += item.kind == ReplayItem::Kind::Read
                       ? ": the game waits where the recording reads " + fileName(item.read.name)
                   : item.kind == ReplayItem::Kind::Change
                       ? ": the game waits where the recording " + changing(item.change)
                       : std::string(": the recording ends here");
    return false;
  }
  const ReplayWait& w = item.wait;
  // A check of None passes both tests, leaving the deadline to the next wait's check.
  bool fits = w.check != DeadlineCheck::Same || due == previousDeadline_;
  if (w.check == DeadlineCheck::Hash && deadlineHash(due) != w.hash) fits = false;
  int64_t t = held_;
  switch (w.time) {
    case WaitTime::Step:
      t = held_ + cursor_.stepMicros();
      break;
    case WaitTime::Deadline:
      t = due;
      // Without this the clock could leap to the no-deadline value or go backwards.
      if (due == kNoDeadline || due < held_) fits = false;
      break;
    case WaitTime::Delta:
      t = held_ + w.deltaMicros;
      break;
  }
  if (!fits) {
    diverge();
    divergence_ += ": the game waits for another moment";
    return false;
  }
  // With waits of 1 ms, about 50 are answered without sleeping; then pace sleeps right up to the
  // next one's time. A stop by the viewer leaves divergence_ empty.
  if (realPace_ && static_cast<double>(t) / 1e6 + offset_ - inner_.now() > kMaxAhead && !pace(t)) {
    stopped_ = true;
    ended_ = true;
    return false;
  }
  held_ = t;
  previousDeadline_ = due;
  ++answered_;
  if (onWait) onWait(now());
  keys.insert(keys.end(), w.keys.begin(), w.keys.end());
  // A recorded stop does not set ended_, so finish still goes on to compare the outcome.
  return !w.stop;
}

void ReplayFrontend::present(const Frame& frame) {
  // Waits may have been answered up to kMaxAhead early, so the real clock catches up before the
  // frame is shown.
  if (realPace_ && !ended_ && !pace(held_)) {
    stopped_ = true;
    ended_ = true;
  }
  inner_.present(frame);
}

void ReplayFrontend::playTone(const Tone& tone) {
  Tone shifted = tone;
  // Tones are timed on the recorded clock, while inner plays on its own.
  shifted.start += offset_;
  inner_.playTone(shifted);
}

std::string ReplayFrontend::fileDifferences(const ReplayOutcome& recorded) {
  if (!console_) return "";
  const auto& now = console_->filesSeen();
  std::vector<std::string> names;
  for (const auto& [name, file] : recorded.files) names.push_back(name);
  for (const auto& [name, file] : now) {
    // Adds files that only this run has seen, so the list covers both sides; sorting makes the
    // reported file the first by name.
    if (!recorded.files.contains(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  const FileRead none;
  for (const std::string& name : names) {
    const auto a = recorded.files.find(name);
    const auto b = now.find(name);
    const FileRead& want = a == recorded.files.end() ? none : a->second;
    const FileRead& got = b == now.end() ? none : b->second;
    if (want.result == got.result && want.bytes == got.bytes) continue;
    size_t at = 0;
    // Stops at the first unequal byte or at the shorter length: "abc" against "abcd" gives 3.
    while (at < want.bytes.size() && at < got.bytes.size() && want.bytes[at] == got.bytes[at]) {
      ++at;
    }
    return name + " at the end differs: the recorded game left " + excerpt(want, at) +
           ", this one " + excerpt(got, at);
  }
  return "";
}

std::string ReplayFrontend::finish(int status) {
  // The last screen stays for as long as the recorded game kept it.
  if (realPace_ && !stopped_ && divergence_.empty() && !pace(held_)) stopped_ = true;
  // A replay the viewer cut short is no divergence, so the unused rest of the recording is not
  // examined.
  if (stopped_) return "";
  if (!divergence_.empty()) return divergence_;
  ReplayItem item;
  while (take(item) && item.kind == ReplayItem::Kind::Hash) {
  }
  const bool outcome = format_ >= 2 && item.kind == ReplayItem::Kind::Outcome;
  ReplayItem after;
  // A recorded outcome must also be the last item, hence the extra take, which has to fail.
  if (item.kind != ReplayItem::Kind::Outcome || (outcome && take(after))) {
    diverge();
    divergence_ += ": the game ended before the recording";
    return divergence_;
  }
  if (status != cursor_.status()) {
    diverge();
    divergence_ += ": the game ended with status " + std::to_string(status) +
                   ", the recording with " + std::to_string(cursor_.status());
    return divergence_;
  }
  if (!outcome || !console_) return "";
  // Files come first because that message can quote the differing bytes; the hashes are compared
  // only if the files agree.
  std::string what = fileDifferences(item.outcome);
  if (what.empty()) what = differences(item.outcome.hash, hashState(*console_), "at the end");
  if (what.empty()) return "";
  diverge();
  divergence_ += ": " + what;
  return divergence_;
}

}  // namespace q2
