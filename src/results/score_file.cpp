/*
 * Stores and loads the score table as comma-separated fields, with text in double quotes and
 * integers bare. Output is built apart from the target and takes its place only in closeFile, so
 * an earlier failure leaves the old table standing. Input is held whole in memory and its fields
 * are taken in order. A lock named after the target keeps two games from saving at once; callers
 * take it themselves, around both their reading and their saving. Failures reach the caller as
 * FatalError.
 */
#include "results/score_file.h"

#include <sstream>

#include "console/console.h"
#include "game/game.h"

namespace q2 {

namespace {

bool isSkippedBeforeField(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

bool fileExists(const std::string& name) {
  return pathExists(name);
}

// Makes one line ending in CR LF: the text Ann and the number 500 become "Ann",500. A double quote
// inside a text turns into a single one, since nextRawField would take it for the end of the text.
std::string formatFields(const std::vector<FieldValue>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line.push_back(',');
    if (const auto* text = std::get_if<std::string>(&values[i])) {
      line.push_back('"');
      for (char c : *text) line.push_back(c == '"' ? '\'' : c);
      line.push_back('"');
    } else {
      line += std::to_string(std::get<int16_t>(values[i]));
    }
  }
  line += "\r\n";
  return line;
}

ScoreFileLock::ScoreFileLock(const std::string& name, const std::string& hostName) {
  const std::string problem = take(name, hostName, kScoreLockSeconds, nullptr);
  if (!problem.empty()) throw FatalError{problem};
}

ScoreFileLock::ScoreFileLock(Console& con, const std::string& name) {
  Frontend& frontend = con.frontend();
  // The outcome passes through the console as text, empty for success, and is thrown only once
  // changeFile has returned.
  const std::string problem = con.changeFile(FileChange::Lock, name, [&] {
    return take(name, con.hostPath(name), frontend.lockWaitSeconds(), &frontend);
  });
  if (!problem.empty()) throw FatalError{problem};
}

// Returns an empty string when the lock is held, else the whole message. `frontend` may be null;
// then nobody is told that the lock is busy.
std::string ScoreFileLock::take(const std::string& name, const std::string& hostName,
                                double waitSeconds, Frontend* frontend) {
  const auto failed = [&](const std::string& problem) {
    return "Cannot write " + name + ": " + problem;
  };
  std::string target;
  std::string problem;
  if (!writableTarget(hostName.empty() ? name : hostName, target, problem)) return failed(problem);
  const std::string lockName = target + ".lock";
  const auto onBusy = [frontend] {
    if (frontend) frontend->reachFileMoment(FileMoment::LockBusy);
  };
  switch (lock_.acquire(lockName, waitSeconds, onBusy, problem, target)) {
    case FileLock::Outcome::Held:
      return "";
    case FileLock::Outcome::Busy: {
      std::ostringstream seconds;
      // A stream prints 5.0 as 5, where std::to_string would give 5.000000.
      seconds << waitSeconds;
      return failed("another game has held its lock (" + lockName + ") for " + seconds.str() +
                    " seconds");
    }
    case FileLock::Outcome::Failed:
      break;
  }
  return failed("cannot open its lock " + lockName + " (" + problem + ")");
}

// Takes no lock itself, so a caller that must not lose another game's entry holds a ScoreFileLock
// around the call.
void saveFields(Console& con, const std::string& name, const std::vector<FieldValue>& values) {
  const std::string problem = con.changeFile(FileChange::Write, name, [&]() -> std::string {
    try {
      SequentialFile file(name, SequentialFile::Mode::Output, con.hostPath(name), &con.frontend());
      file.writeFields(values);
      file.closeFile();
    } catch (const FatalError& error) {
      return error.message;
    }
    return "";
  });
  if (!problem.empty()) throw FatalError{problem};
  // Reached only after a successful save; formatting the same values again gives the bytes that
  // were written.
  con.wroteFile(name, formatFields(values));
}

// Does not return. The unfinished output is dropped and the file marked closed before the throw,
// so the object can be opened again.
void SequentialFile::fail(std::string_view problem) {
  const bool writing = mode_ == Mode::Output;
  output_.discard();
  open_ = false;
  throw FatalError{std::string(writing ? "Cannot write " : "Cannot read ") + name_ + ": " +
                   std::string(problem)};
}

void SequentialFile::openFile(const std::string& name, Mode mode, const std::string& hostName,
                              Frontend* frontend) {
  if (open_) closeFile();
  name_ = name;
  // Set before anything can fail, because fail() words its message by the mode.
  mode_ = mode;
  frontend_ = frontend;
  input_.clear();
  pos_ = 0;
  fieldsRead_ = 0;
  std::string problem;
  if (mode == Mode::Output) {
    std::string target;
    if (!writableTarget(hostName.empty() ? name : hostName, target, problem)) fail(problem);
    if (!output_.create(target, problem)) {
      fail("cannot create a file in " + directoryOf(target) + " (" + problem + ")");
    }
    open_ = true;
    return;
  }
  if (readRegularFile(hostName.empty() ? name : hostName, kMaxScoreFileBytes, "a score table",
                      input_, problem) != ReadOutcome::Read) {
    fail(problem);
  }
  open_ = true;
}

// Reads from bytes fetched earlier, so the disk is not touched here; a read that did not succeed
// is thrown with its own problem text.
void SequentialFile::openInput(const std::string& name, const FileRead& read) {
  if (open_) closeFile();
  name_ = name;
  mode_ = Mode::Input;
  input_.clear();
  pos_ = 0;
  fieldsRead_ = 0;
  if (read.result != FileRead::Result::Read) fail(read.problem);
  input_ = read.bytes;
  open_ = true;
}

void SequentialFile::writeFields(const std::vector<FieldValue>& values) {
  std::string problem;
  if (!output_.write(formatFields(values), problem)) fail(problem);
}

// For output this is the step that saves: without it the target keeps its old contents. Closing a
// file that is not open does nothing.
void SequentialFile::closeFile() {
  if (!open_) return;
  if (mode_ == Mode::Input) {
    open_ = false;
    return;
  }
  std::string problem;
  if (!output_.finish(problem)) fail(problem);
  try {
    if (frontend_) frontend_->reachFileMoment(FileMoment::BeforeReplace);
  } catch (const FatalError& error) {
    fail(error.message);
  } catch (...) {
    // Other exceptions pass on unchanged, but the unfinished output must not outlive them.
    output_.discard();
    open_ = false;
    throw;
  }
  if (!output_.replace(problem)) fail(problem);
  open_ = false;
}

std::string SequentialFile::nextRawField() {
  while (pos_ < input_.size() && isSkippedBeforeField(input_[pos_])) ++pos_;
  if (pos_ >= input_.size()) return {};
  std::string field;
  if (input_[pos_] == '"') {
    const size_t close = input_.find('"', pos_ + 1);
    // A text with no closing quote runs to the end of the input.
    const size_t end = close == std::string::npos ? input_.size() : close;
    field = input_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = close == std::string::npos ? end : close + 1;
    while (pos_ < input_.size() && input_[pos_] != ',' && !isLineEnd(input_[pos_])) ++pos_;
  } else {
    const size_t start = pos_;
    while (pos_ < input_.size() && input_[pos_] != ',' && !isLineEnd(input_[pos_])) ++pos_;
    field = input_.substr(start, pos_ - start);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
  }
  // Steps over one separator only. After CR LF the LF is left, and the next field skips it as
  // leading space; of two commas in a row, the second makes an empty field.
  if (pos_ < input_.size()) ++pos_;
  return field;
}

void SequentialFile::readFields(const std::vector<FieldTarget>& targets) {
  // Counts fields from earlier calls too, so the message compares totals for the whole file.
  const int needed = fieldsRead_ + static_cast<int>(targets.size());
  for (const FieldTarget& target : targets) {
    while (pos_ < input_.size() && isSkippedBeforeField(input_[pos_])) ++pos_;
    // Missing fields are an error, not empty values; targets before the gap have already been
    // filled.
    if (pos_ >= input_.size()) {
      fail("it holds " + std::to_string(fieldsRead_) + " fields, fewer than the " +
           std::to_string(needed) + " needed");
    }
    if (std::string* const* text = std::get_if<std::string*>(&target)) {
      **text = readText();
    } else {
      *std::get<int16_t*>(target) = readInteger();
    }
    ++fieldsRead_;
  }
}

std::string SequentialFile::readText() {
  return nextRawField();
}

int16_t SequentialFile::readInteger() {
  // A quoted number reads as the number: its quotes are dropped like a name's.
  const std::string field = nextRawField();
  const std::string where = "field " + std::to_string(fieldsRead_ + 1);
  // Starts past a sign if there is one. An empty field or a lone sign then has no digits left and
  // is refused.
  size_t digits = field.empty() || (field[0] != '-' && field[0] != '+') ? 0 : 1;
  const bool negative = digits == 1 && field[0] == '-';
  bool number = digits < field.size();
  long value = 0;
  for (; number && digits < field.size(); ++digits) {
    const char c = field[digits];
    if (c < '0' || c > '9') {
      number = false;
    } else if (value <= 100000) {
      // Growth stops once the value passes 100000, so a long run of digits cannot overflow:
      // 99999999 stays at 999999, still far enough out of range to be refused below.
      value = value * 10 + (c - '0');
    }
  }
  if (!number) fail(where + " (\"" + field + "\") is not a score");
  // Negated before the range test, so that -32768 is accepted while 32768 is not.
  if (negative) value = -value;
  if (value < -32768 || value > 32767) {
    fail(where + " (" + field + ") is outside the scores -32768 to 32767");
  }
  return static_cast<int16_t>(value);
}

}  // namespace q2
