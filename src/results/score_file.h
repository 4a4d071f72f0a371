// The hall-of-fame file: one text line of comma-separated fields, names in double quotes and
// scores in plain decimal. Every failure throws FatalError with a message naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace q2 {

// True when the file system has an entry of that name; false for "" and on any error.
bool fileExists(const std::string& name);

using FieldValue = std::variant<std::string, int16_t>;
using FieldTarget = std::variant<std::string*, int16_t*>;

// The text of one line as writeFields puts it in the file: quoted strings, plain integers,
// commas between them, CR LF at the end. A double quote inside a string would end the field
// early when read back, so it is written as an apostrophe.
std::string formatFields(const std::vector<FieldValue>& values);

// One open file, read or written sequentially. Output never touches the named file until
// close(): the text goes to a temporary beside it, which is flushed, synced and renamed over
// the file, so an interrupted or failed save leaves the old file whole.
class SequentialFile {
 public:
  enum class Mode { Input, Output };

  SequentialFile() = default;
  SequentialFile(const std::string& name, Mode mode) { openFile(name, mode); }
  ~SequentialFile();
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  void openFile(const std::string& name, Mode mode);
  void writeFields(const std::vector<FieldValue>& values);
  // Reads the next fields, in order. A field ends at a comma or a line end; blanks, tabs, CR
  // and LF before it are skipped; a quoted field runs to the next quote; an unquoted text field
  // loses its trailing blanks; an integer field must be a decimal number within 16 bits.
  void readFields(const std::vector<FieldTarget>& targets);
  // Output: commits the written text to the file.
  void closeFile();

 private:
  void fail(std::string_view problem);
  void discardTemporary();
  std::string readText();
  int16_t readInteger();
  std::string nextRawField(bool& quoted);

  std::string name_;
  std::string temporary_;
  Mode mode_ = Mode::Input;
  bool open_ = false;
  int fd_ = -1;
  std::string input_;
  size_t pos_ = 0;
  int fieldsRead_ = 0;
};

// Makes the next save fail after its text is written and synced but before it replaces the
// file, as a crash or a full disk at that moment would.
void failNextSaveBeforeReplace();

}  // namespace q2
