// The host's file system, for the few files around the game: the hall-of-fame table with its
// lock and temporaries, recordings, settings, screenshots and the headless script. Every POSIX
// file call of the program is here, so that a port has one place to look, and so is the one rule
// they all follow: a file is read only when it is a regular file of a size fitting it, without
// blocking, and written only when it is a regular file or a new name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/frontend.h"

namespace q2 {

// True when the file system has an entry of that name, following links; false for "" and on
// any error of the query.
bool pathExists(const std::string& path);

// What came of a read, as a frontend gives it the game. Absent: nothing has the name (ENOENT),
// or a part of the path before it is no folder (ENOTDIR). Failed: it may be there, but it could
// not be read (permissions, I/O).
using ReadOutcome = FileRead::Result;

// Reads the whole of a regular file of at most `maxBytes`. Anything else (a directory, FIFO,
// device, socket) is refused at once, without blocking, and so is a larger file, unread; on
// failure `problem` says why ("it is a FIFO, not a regular file", "No such file or directory").
// `what` names such a file in the message about its size ("a score table").
ReadOutcome readRegularFile(const std::string& path, size_t maxBytes, std::string_view what,
                            std::string& text, std::string& problem);

// The file that writing `path` should replace: `path` itself, or the final target of the
// symbolic links it names (a relative link counts from the link's folder).
bool resolveLinks(const std::string& path, std::string& target, std::string& problem);

// resolveLinks, for a file about to be written: the game writes only a regular file or a new
// name. A directory, FIFO, device or socket at `path` or behind its links is refused, and
// `problem` says what it is ("it is a FIFO, not a regular file", "it leads to /dev/null, a
// device, not a regular file").
bool writableTarget(const std::string& path, std::string& target, std::string& problem);

// Whether replaceFile(path, ...) could write there now: the target is a regular file or a new
// name, and a temporary can be made beside it (one is created and removed again).
bool canReplace(const std::string& path, std::string& problem);

// An exclusive advisory lock on a lock file, which is created when missing and never written.
class FileLock {
 public:
  enum class Outcome { Held, Busy, Failed };

  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries for up to `timeoutSeconds`; `onBusy` runs once, when the first try finds the lock
  // held. Busy: still held by another when the time ran out. The lock file must be a regular
  // file, and is opened without blocking and without following a link. A lock file of this
  // user's (empty, of one name) gets the permission bits and the group of `sharedWith` (the file
  // it guards), when that exists, so that whoever may write that file may also take its lock.
  Outcome acquire(const std::string& path, double timeoutSeconds,
                  const std::function<void()>& onBusy, std::string& problem,
                  const std::string& sharedWith = "");
  void release();

 private:
  int fd_ = -1;
  std::string provided_;  // the path held through the port's provider, not a file
};

// A port whose files are shared some other way than through the file system (a browser's
// storage, shared between its tabs) takes the place of the lock files: acquire waits for the
// turn of `path` (the lock file's name) and returns as FileLock::acquire does; release ends it.
class LockProvider {
 public:
  virtual ~LockProvider() = default;
  virtual FileLock::Outcome acquire(const std::string& path, double timeoutSeconds,
                                    std::string& problem) = 0;
  virtual void release(const std::string& path) = 0;
};
// Installs `provider` (nullptr: the lock files again); it must outlive every lock taken.
void setLockProvider(LockProvider* provider);

// A new file beside `target`, under a name no other file has, that replaces the target in one
// rename once it is written and synced. Until then the target is untouched; an unfinished one
// is removed when dropped.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { discard(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary exclusively (never through an existing name), with the target's
  // permissions and group when the target exists (the group where the system allows it). A
  // target that exists and is neither a regular file nor a link is refused.
  bool create(const std::string& target, std::string& problem);
  bool write(std::string_view bytes, std::string& problem);
  // Syncs and closes the temporary.
  bool finish(std::string& problem);
  // Renames the finished temporary over the target and syncs the folder.
  bool replace(std::string& problem);
  void discard();

  const std::string& temporaryPath() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

// Replaces the file `path` names (through its symbolic links) with `bytes` in one rename, the way
// a ReplacementFile does: the old file stays whole until the new one is written and synced. Only
// a regular file or a new name is written (see writableTarget).
bool replaceFile(const std::string& path, std::string_view bytes, std::string& problem);

// Opens a new file under a name nothing has yet, for writing; never through a link. -1 when the
// name is taken (`taken` true: try another) or on failure (`problem` says why).
int createNewFile(const std::string& path, bool& taken, std::string& problem);

// Creates the folder and its parents (mode 0700 for new ones, as the XDG folders want); true when
// it exists afterwards. `problem`, when given, says why not ("it is a FIFO, not a directory").
bool makeFolder(const std::string& folder);
bool makeFolder(const std::string& folder, std::string& problem);

// ": " and the system's words for errno, for a message about a file the standard streams
// failed on; "" when they left no reason.
std::string becauseOfErrno();

// True when something other than a folder stands where one of the folders of `path` should be
// (a file named like the folder), so that `path` can never be made there.
bool folderBlocked(const std::string& path);

// The folder part of a path, "." when it has none.
std::string directoryOf(const std::string& path);

}  // namespace q2
