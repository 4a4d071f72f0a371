// A replay must end as its recording did: the same waits ending with another status diverge.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "console/replay/replay_file.h"
#include "support/run_dir.h"

namespace q2::test {
namespace {

// Runs the built program through the shell, first to record a short game and then to replay that
// recording under different claimed end statuses. runIn gives the exit status of a run, and
// endingWith rewrites the recording in between, so the replays differ only in how they say the
// game ended.
int runIn(const RunDir& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.path().string() + "' && '" Q2_BINARY "' " + args + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  // A shell that did not exit normally gives -1, which matches neither the 0 nor the 3 expected
  // below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The recording with its waits as they are and `status` as the end it claims.
std::string endingWith(const std::string& bytes, int status) {
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  EXPECT_TRUE(parseReplay(bytes, start, cursor, waits, error)) << error.message("recording");
  ReplayWriter writer(start);
  ReplayWait wait;
  while (cursor.next(wait)) writer.add(wait);
  return writer.finish(status);
}

TEST(ReplayEnd, TheSameWaitsEndingWithAnotherStatusDiverge) {
  RunDir recorded;
  writeBytes(recorded / "quit.q2s", "0.5 key q\n+0.5 key y\n");
  ASSERT_EQ(runIn(recorded, "--headless --script quit.q2s --seed 3 --record r.q2r"), 0)
      << readBytes(recorded / "err.txt");
  const std::string bytes = readBytes(recorded / "r.q2r");
  ASSERT_EQ(endingWith(bytes, 0), bytes) << "the rewriting changes nothing else";

  RunDir same;
  writeBytes(same / "r.q2r", bytes);
  EXPECT_EQ(runIn(same, "--headless --replay r.q2r"), 0) << readBytes(same / "err.txt");

  // 3 is also the exit status of a diverged replay, so for that claim the exit status alone proves
  // nothing; the message must show the divergence and the status 0 the game really reached.
  for (const int claimed : {1, 3}) {
    SCOPED_TRACE(claimed);
    RunDir dir;
    writeBytes(dir / "r.q2r", endingWith(bytes, claimed));
    EXPECT_EQ(runIn(dir, "--headless --replay r.q2r"), 3);
    const std::string err = readBytes(dir / "err.txt");
    EXPECT_EQ(err.rfind("quorv2: replay diverged at wait ", 0), 0u) << err;
    EXPECT_NE(err.find("status 0"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace q2::test
