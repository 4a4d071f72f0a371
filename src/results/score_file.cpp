#include "results/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/game.h"

namespace q2 {

namespace {

bool failBeforeReplace = false;

std::string errnoText() {
  return std::strerror(errno);
}

bool isSkippedBeforeField(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void syncDirectory(const std::string& path) {
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);  // some file systems refuse this; the rename itself has happened
  ::close(dir);
}

}  // namespace

bool fileExists(const std::string& name) {
  if (name.empty()) return false;
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

void failNextSaveBeforeReplace() {
  failBeforeReplace = true;
}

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

SequentialFile::~SequentialFile() {
  if (fd_ >= 0) ::close(fd_);
  if (open_ && mode_ == Mode::Output) discardTemporary();
}

void SequentialFile::fail(std::string_view problem) {
  const bool writing = mode_ == Mode::Output;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (writing) discardTemporary();
  open_ = false;
  throw FatalError{std::string(writing ? "Cannot write " : "Cannot read ") + name_ + ": " +
                   std::string(problem)};
}

void SequentialFile::discardTemporary() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void SequentialFile::openFile(const std::string& name, Mode mode) {
  if (open_) closeFile();
  name_ = name;
  mode_ = mode;
  input_.clear();
  pos_ = 0;
  fieldsRead_ = 0;
  if (mode == Mode::Output) {
    temporary_ = name + ".tmp";
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      temporary_.clear();
      fail("cannot create a file in " + directoryOf(name) + " (" + errnoText() + ")");
    }
    open_ = true;
    return;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errnoText());
  fd_ = fd;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errnoText());
    }
    if (n == 0) break;
    input_.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd_);
  fd_ = -1;
  open_ = true;
}

void SequentialFile::writeFields(const std::vector<FieldValue>& values) {
  const std::string line = formatFields(values);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errnoText());
    }
    done += static_cast<size_t>(n);
  }
}

void SequentialFile::closeFile() {
  if (!open_) return;
  if (mode_ == Mode::Input) {
    open_ = false;
    return;
  }
  if (::fsync(fd_) != 0) fail(errnoText());
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail(errnoText());
  }
  fd_ = -1;
  if (failBeforeReplace) {
    failBeforeReplace = false;
    fail("the save was interrupted before it replaced the file");
  }
  if (::rename(temporary_.c_str(), name_.c_str()) != 0) fail(errnoText());
  temporary_.clear();
  open_ = false;
  syncDirectory(name_);
}

std::string SequentialFile::nextRawField(bool& quoted) {
  while (pos_ < input_.size() && isSkippedBeforeField(input_[pos_])) ++pos_;
  if (pos_ >= input_.size()) return {};
  std::string field;
  quoted = input_[pos_] == '"';
  if (quoted) {
    const size_t close = input_.find('"', pos_ + 1);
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
  if (pos_ < input_.size()) ++pos_;
  return field;
}

void SequentialFile::readFields(const std::vector<FieldTarget>& targets) {
  const int needed = fieldsRead_ + static_cast<int>(targets.size());
  for (const FieldTarget& target : targets) {
    while (pos_ < input_.size() && isSkippedBeforeField(input_[pos_])) ++pos_;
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
  bool quoted = false;
  return nextRawField(quoted);
}

int16_t SequentialFile::readInteger() {
  bool quoted = false;
  const std::string field = nextRawField(quoted);
  const std::string where = "field " + std::to_string(fieldsRead_ + 1);
  size_t digits = field.empty() || (field[0] != '-' && field[0] != '+') ? 0 : 1;
  const bool negative = digits == 1 && field[0] == '-';
  bool number = !quoted && digits < field.size();
  long value = 0;
  for (; number && digits < field.size(); ++digits) {
    const char c = field[digits];
    if (c < '0' || c > '9') {
      number = false;
    } else if (value <= 100000) {
      value = value * 10 + (c - '0');
    }
  }
  if (!number) fail(where + " (\"" + field + "\") is not a score");
  if (negative) value = -value;
  if (value < -32768 || value > 32767) {
    fail(where + " (" + field + ") is outside the scores -32768 to 32767");
  }
  return static_cast<int16_t>(value);
}

}  // namespace q2
