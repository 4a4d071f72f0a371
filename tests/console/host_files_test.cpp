// The file layer under every file the game writes or locks: only a regular file or a new name is
// written, whatever is planted at the path or behind its links, and nothing blocks on a FIFO.
#include "console/host_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "results/results_test_support.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;
using testing_support::filesIn;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::TimeLimit;
using testing_support::writeBytes;

// Something that is no file at `p`; false when this machine does not let the test make it.
using Planter = std::function<bool(const fs::path&)>;

bool plantFifo(const fs::path& p) {
  return ::mkfifo(p.c_str(), 0644) == 0;
}
bool plantDevice(const fs::path& p) {
  // The null device's numbers, in the test's own folder: needs the privilege to make nodes.
  return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
}
bool plantFolder(const fs::path& p) {
  return fs::create_directory(p);
}
bool plantSocket(const fs::path& p) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || p.string().size() >= sizeof address.sun_path) return false;
  p.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

struct Planted {
  const char* what;
  Planter plant;
  mode_t type;
  const char* kind;
};
const Planted kPlanted[] = {
    {"a FIFO", plantFifo, S_IFIFO, "a FIFO"},
    {"a device node", plantDevice, S_IFCHR, "a device"},
    {"a folder", plantFolder, S_IFDIR, "a directory"},
    {"a socket", plantSocket, S_IFSOCK, "a socket"},
};

mode_t typeOf(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(HostFiles, WhatIsNoFileIsNeverWrittenAtThePathNorBehindItsLinks) {
  const TimeLimit limit(20);  // a write that opens a FIFO would block here
  for (const Planted& p : kPlanted) {
    for (const bool behindLinks : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (behindLinks ? " behind two links" : " at the path"));
      TempDir dir;
      const fs::path node = dir.path() / "node";
      if (!p.plant(node)) {
        ASSERT_EQ(p.type, S_IFCHR) << "could not make " << p.what;
        GTEST_LOG_(INFO) << "skipped: making a device node needs privilege";
        continue;
      }
      fs::path path = node;
      if (behindLinks) {
        fs::create_symlink("node", dir.path() / "hop");
        fs::create_symlink(dir.path() / "hop", dir.path() / "name");
        path = dir.path() / "name";
      }
      const std::string expected =
          behindLinks ? "it leads to " + node.string() + ", " + p.kind + ", not a regular file"
                      : std::string("it is ") + p.kind + ", not a regular file";
      std::string problem;
      EXPECT_FALSE(canReplace(path.string(), problem));
      EXPECT_EQ(problem, expected);
      problem.clear();
      EXPECT_FALSE(replaceFile(path.string(), "table", problem));
      EXPECT_EQ(problem, expected);
      // A replacement asked for that very target is refused too, not renamed over it.
      ReplacementFile direct;
      problem.clear();
      EXPECT_FALSE(direct.create(node.string(), problem));
      EXPECT_EQ(problem, node.string() + " is " + p.kind + ", not a regular file");

      EXPECT_EQ(typeOf(node), p.type);
      EXPECT_EQ(filesIn(dir.path()), behindLinks ? "hop name node" : "node");
    }
  }
}

TEST(HostFiles, ARegularFileOrANewNameIsWrittenAndALinkStaysALink) {
  TempDir dir;
  const fs::path table = dir.path() / "table";
  const fs::path link = dir.path() / "link";
  writeBytes(table, "old");
  fs::create_symlink("table", link);
  std::string problem;
  EXPECT_TRUE(canReplace(link.string(), problem)) << problem;
  EXPECT_EQ(filesIn(dir.path()), "link table");  // the trial leaves nothing behind
  ASSERT_TRUE(replaceFile(link.string(), "new", problem)) << problem;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readBytes(table), "new");
  ASSERT_TRUE(replaceFile((dir.path() / "fresh").string(), "made", problem)) << problem;
  EXPECT_EQ(readBytes(dir.path() / "fresh"), "made");
  EXPECT_EQ(filesIn(dir.path()), "fresh link table");
}

TEST(HostFiles, ADestinationThatCannotBeWrittenIsFoundWithTheSystemsReason) {
  TempDir dir;
  std::string problem;
  EXPECT_FALSE(canReplace((dir.path() / "missing" / "x.q2r").string(), problem));
  EXPECT_EQ(problem, "cannot create a file in " + (dir.path() / "missing").string() +
                         " (No such file or directory)");
  writeBytes(dir.path() / "plain", "");
  EXPECT_FALSE(canReplace((dir.path() / "plain" / "x.q2r").string(), problem));
  EXPECT_EQ(problem,
            "cannot create a file in " + (dir.path() / "plain").string() + " (Not a directory)");
  EXPECT_EQ(filesIn(dir.path()), "plain");
}

TEST(HostFiles, TheLockIsOnlyEverARegularFileAndNeverWaitsOnAFifo) {
  const TimeLimit limit(20);  // the lock opened blocking on a FIFO would hang here
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.what);
    TempDir dir;
    const fs::path lock = dir.path() / "SCORE.DAT.lock";
    if (!p.plant(lock)) continue;  // a device node needs privilege (see above)
    FileLock fileLock;
    std::string problem;
    EXPECT_EQ(fileLock.acquire(lock.string(), 5, nullptr, problem), FileLock::Outcome::Failed);
    EXPECT_EQ(problem, std::string("it is ") + p.kind + ", not a regular file");
    EXPECT_EQ(typeOf(lock), p.type);
  }
  TempDir dir;
  const fs::path lock = dir.path() / "SCORE.DAT.lock";
  ::mkfifo((dir.path() / "fifo").c_str(), 0644);
  fs::create_symlink("fifo", lock);
  FileLock fileLock;
  std::string problem;
  EXPECT_EQ(fileLock.acquire(lock.string(), 5, nullptr, problem), FileLock::Outcome::Failed);
  EXPECT_EQ(problem, "Too many levels of symbolic links");
  fs::remove(lock);
  EXPECT_EQ(fileLock.acquire(lock.string(), 5, nullptr, problem), FileLock::Outcome::Held);
  EXPECT_EQ(typeOf(lock), S_IFREG);
}

// The umask for one scope, as a player's shell would have set it.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A group this test may give files to: root may give any; anyone else only their own groups.
gid_t aGroupOtherThanMine() {
  if (::geteuid() == 0) return 4321;
  gid_t groups[64];
  const int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] != ::getegid()) return groups[i];
  }
  return static_cast<gid_t>(-1);
}

TEST(HostFiles, AReplacementAndANewLockTakeTheBitsAndGroupOfTheTableTheyServe) {
  const gid_t group = aGroupOtherThanMine();
  if (group == static_cast<gid_t>(-1))
    GTEST_SKIP() << "this user has no second group (root may give any)";
  const Umask mask(077);
  TempDir dir;
  const fs::path table = dir.path() / "SCORE.DAT";
  writeBytes(table, "old");
  ASSERT_EQ(::chown(table.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(table.c_str(), 0660), 0);

  std::string problem;
  ASSERT_TRUE(replaceFile(table.string(), "new", problem)) << problem;
  FileLock lock;
  const fs::path lockPath = dir.path() / "SCORE.DAT.lock";
  ASSERT_EQ(lock.acquire(lockPath.string(), 5, nullptr, problem, table.string()),
            FileLock::Outcome::Held)
      << problem;
  lock.release();
  // A lock left at 0600 by an earlier game of this user's is opened up to the table's bits.
  ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
  ASSERT_EQ(lock.acquire(lockPath.string(), 5, nullptr, problem, table.string()),
            FileLock::Outcome::Held);

  for (const fs::path& p : {table, lockPath}) {
    SCOPED_TRACE(p.filename().string());
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, group);
  }
  EXPECT_EQ(readBytes(table), "new");

  // A hard link to another file of this user's, or a file with something in it, is no lock of
  // ours to open up: its permissions stay.
  lock.release();
  fs::remove(lockPath);
  const fs::path notes = dir.path() / "notes.txt";
  writeBytes(notes, "");
  ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
  fs::create_hard_link(notes, lockPath);
  EXPECT_EQ(lock.acquire(lockPath.string(), 5, nullptr, problem, table.string()),
            FileLock::Outcome::Held);
  EXPECT_EQ(fs::status(notes).permissions(), fs::perms(0600));
  lock.release();
  fs::remove(lockPath);
  writeBytes(lockPath, "mine");
  ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
  EXPECT_EQ(lock.acquire(lockPath.string(), 5, nullptr, problem, table.string()),
            FileLock::Outcome::Held);
  EXPECT_EQ(fs::status(lockPath).permissions(), fs::perms(0600));
}

// Only a name that leads to nothing is absent; what is there but cannot be read is not.
TEST(HostFiles, AReadTellsAnAbsentFileFromOneThatIsThereButUnusable) {
  TempDir dir;
  writeBytes(dir.path() / "table", "\"A\",1\r\n");
  writeBytes(dir.path() / "big", std::string(11, 'x'));
  fs::create_symlink("nowhere/table", dir.path() / "dangling");
  ASSERT_TRUE(plantFifo(dir.path() / "fifo"));
  writeBytes(dir.path() / "locked", "x");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  struct Case {
    const char* name;
    ReadOutcome outcome;
    const char* problem;
  };
  std::vector<Case> cases = {
      {"table", ReadOutcome::Read, ""},
      {"missing", ReadOutcome::Absent, "No such file or directory"},
      {"dangling", ReadOutcome::Absent, "No such file or directory"},
      {"table/inside", ReadOutcome::Absent, "Not a directory"},
      {"fifo", ReadOutcome::NotRegular, "it is a FIFO, not a regular file"},
      {".", ReadOutcome::NotRegular, "it is a directory, not a regular file"},
      {"big", ReadOutcome::TooLarge, "it is 11 bytes, larger than a test file can be (10 bytes"},
  };
  // Root reads a file of mode 0000.
  if (::geteuid() != 0) cases.push_back({"locked", ReadOutcome::Failed, "Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::string problem;
    const TimeLimit limit(5);
    EXPECT_EQ(readRegularFile((dir.path() / c.name).string(), 10, "a test file", text, problem),
              c.outcome);
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(text.empty(), c.outcome != ReadOutcome::Read);
  }
}

TEST(HostFiles, NewFilesAndFoldersAreMadeOnlyUnderNamesNothingHas) {
  TempDir dir;
  const fs::path target = dir.path() / "notes.txt";
  writeBytes(target, "mine");
  fs::create_symlink(target, dir.path() / "shot.png");
  bool taken = false;
  std::string problem;
  EXPECT_EQ(createNewFile((dir.path() / "shot.png").string(), taken, problem), -1);
  EXPECT_TRUE(taken);
  EXPECT_EQ(readBytes(target), "mine");
  const int fd = createNewFile((dir.path() / "other.png").string(), taken, problem);
  EXPECT_GE(fd, 0) << problem;
  EXPECT_FALSE(taken);
  if (fd >= 0) ::close(fd);

  ASSERT_TRUE(plantFifo(dir.path() / "pictures"));
  EXPECT_FALSE(makeFolder((dir.path() / "pictures").string(), problem));
  EXPECT_EQ(problem, "it is a FIFO, not a directory");
  EXPECT_FALSE(makeFolder((dir.path() / "notes.txt" / "sub").string(), problem));
  EXPECT_EQ(problem, "Not a directory");
}

}  // namespace
}  // namespace q2
