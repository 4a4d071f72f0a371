// The hall-of-fame file: one text line of comma-separated fields, names in double quotes and
// scores in plain decimal. Every failure throws FatalError with a message naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/frontend.h"
#include "console/host_files.h"

namespace q2 {

class Console;

// True when the file system has an entry of that name; false for "" and on any error.
bool fileExists(const std::string& name);

// No real table comes near this size (ten names of at most 255 characters); a larger file is
// refused unread.
constexpr size_t kMaxScoreFileBytes = size_t{64} * 1024;
// How long a save waits for another game's save to end, unless its frontend says otherwise.
constexpr double kScoreLockSeconds = Frontend::kLockWaitSeconds;

using FieldValue = std::variant<std::string, int16_t>;
using FieldTarget = std::variant<std::string*, int16_t*>;

// The text of one line as writeFields puts it in the file: quoted strings, plain integers,
// commas between them, CR LF at the end. A double quote inside a string would end the field
// early when read back, so it is written as an apostrophe.
std::string formatFields(const std::vector<FieldValue>& values);

// One open file, read or written sequentially. Input reads only a regular file, at once (a
// FIFO or device is refused without waiting on it). Output never touches the named file until
// close(): the text goes to a temporary of its own beside the file (beside a symbolic link's
// target), which is synced and renamed over it, so an interrupted or failed save leaves the old
// file whole and a link stays a link.
class SequentialFile {
 public:
  enum class Mode { Input, Output };

  SequentialFile() = default;
  // `hostName`, when given, is where the file is on the host; messages name it `name`. Output
  // reaches the `frontend`'s FileMoment::BeforeReplace, when one is given.
  SequentialFile(const std::string& name, Mode mode, const std::string& hostName = "",
                 Frontend* frontend = nullptr) {
    openFile(name, mode, hostName, frontend);
  }
  ~SequentialFile() = default;
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  void openFile(const std::string& name, Mode mode, const std::string& hostName = "",
                Frontend* frontend = nullptr);
  // Input from what one read of the file gave (the console's read, which a replay answers).
  void openInput(const std::string& name, const FileRead& read);
  void writeFields(const std::vector<FieldValue>& values);
  // Reads the next fields, in order. A field ends at a comma or a line end; blanks, tabs, CR
  // and LF before it are skipped; a quoted field runs to the next quote; an unquoted text field
  // loses its trailing blanks; an integer field, its quotes dropped, must be a decimal number
  // within 16 bits.
  void readFields(const std::vector<FieldTarget>& targets);
  // Output: commits the written text to the file.
  void closeFile();

 private:
  [[noreturn]] void fail(std::string_view problem);
  std::string readText();
  int16_t readInteger();
  std::string nextRawField();

  std::string name_;
  Mode mode_ = Mode::Input;
  bool open_ = false;
  Frontend* frontend_ = nullptr;
  ReplacementFile output_;
  std::string input_;
  size_t pos_ = 0;
  int fieldsRead_ = 0;
};

// Held by a game from re-reading the table to replacing it, so that two games saving at once
// take turns: an advisory lock on NAME.lock beside the file (beside a symbolic link's target).
// Waits the frontend's lockWaitSeconds at most (kScoreLockSeconds without one), then throws
// FatalError naming the file.
class ScoreFileLock {
 public:
  explicit ScoreFileLock(const std::string& name, const std::string& hostName = "");
  // The game's own lock, taken through the console (on the host path it gives), which a
  // recording keeps and a replay answers.
  ScoreFileLock(Console& con, const std::string& name);

 private:
  // "" when held, else the message.
  std::string take(const std::string& name, const std::string& hostName, double waitSeconds,
                   Frontend* frontend);

  FileLock lock_;
};

// The game's save of the file `name`: one line of `values` (formatFields), written as
// SequentialFile writes it to the console's host path for it, through the console, which then
// knows what the file holds. The save reaches the console's frontend's FileMoments. Throws
// FatalError with the message when it fails.
void saveFields(Console& con, const std::string& name, const std::vector<FieldValue>& values);

}  // namespace q2
