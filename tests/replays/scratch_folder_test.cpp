// A window replay's scratch folder: private, unguessable, written only by name, and removed whole
// without following what was planted in it.
#include "console/replay/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_dir.h"

namespace q2::test {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, IsPrivateUnguessableAndGoneAfterwards) {
  RunDir base;
  // Declared outside the inner block so that the path outlives both folders and can be looked up
  // once their destructors have run.
  fs::path made;
  {
    ScratchFolder a;
    ScratchFolder b;
    std::string problem;
    // The first base that takes it: a missing one is passed over.
    ASSERT_TRUE(a.create({(base / "missing").string(), base.path().string()}, problem)) << problem;
    ASSERT_TRUE(b.create({base.path().string()}, problem)) << problem;
    EXPECT_NE(a.path(), b.path());
    made = a.path();
    EXPECT_EQ(fs::path(made).parent_path(), base.path());
    struct stat st;
    // lstat reports on the entry itself, so a symbolic link to a directory would fail the check
    // below.
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    ASSERT_TRUE(a.write("SCORE.DAT", "\"A\",1\r\n", problem)) << problem;
    EXPECT_EQ(readBytes(made / "SCORE.DAT"), "\"A\",1\r\n");
    EXPECT_FALSE(a.write("SCORE.DAT", "again", problem)) << "a name is written once";
    // A name that climbs out of the folder is refused; followed, it would land in the base
    // directory.
    EXPECT_FALSE(a.write("../SCORE.DAT", "x", problem));
  }
  EXPECT_FALSE(fs::exists(made));
  // Removal stops at the folder itself and leaves the base that held it.
  EXPECT_TRUE(fs::exists(base.path()));
}

TEST(ScratchFolder, WhatIsPlantedInsideIsNeitherWrittenThroughNorFollowed) {
  RunDir base;
  RunDir outside;
  writeBytes(outside / "notes.txt", "my notes");
  writeBytes(outside / "keep", "kept");
  fs::path made;
  {
    ScratchFolder folder;
    std::string problem;
    ASSERT_TRUE(folder.create({base.path().string()}, problem)) << problem;
    made = folder.path();
    // The link sits under the very name about to be written, so a write that followed it would
    // replace notes.txt.
    fs::create_symlink(outside / "notes.txt", made / "SCORE.DAT");
    // This one tests the removal: a recursive delete that went through the link would take "keep"
    // with it.
    fs::create_directory_symlink(outside.path(), made / "linked");
    EXPECT_FALSE(folder.write("SCORE.DAT", "a table", problem));
  }
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(readBytes(outside / "notes.txt"), "my notes");
  EXPECT_EQ(readBytes(outside / "keep"), "kept");
}

}  // namespace
}  // namespace q2::test
