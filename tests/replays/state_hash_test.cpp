// The state hash: the same run gives the same hash, and each part of the emulated PC the game can
// observe moves its own part of the hash and no other.
#include "console/state_hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"

namespace q2 {
namespace {

struct Machine {
  HeadlessFrontend frontend{{}, {.endAfterScript = false}};
  Console con{frontend, {.fixedSeed = 5}};
  Machine() {
    con.setScreenMode(7);
    con.printText("maze", End::Newline);
    con.delay(0.3);
  }
};

TEST(StateHash, EachPartOfTheMachineMovesItsOwnHash) {
  struct Change {
    const char* what;
    std::function<void(Console&)> change;
    uint64_t StateHash::*part;
  };
  const std::vector<Change> changes = {
      {"a pixel", [](Console& c) { c.drawLine(5, 5, 5, 5, 3); }, &StateHash::screen},
      {"the cursor moved", [](Console& c) { c.locate(4, 9); }, &StateHash::screen},
      {"Caps Lock", [](Console& c) { c.setKeyboardFlags(0x40); }, &StateHash::console},
      {"a key trap turned on", [](Console& c) { c.setKeyTrap(11, Trap::On); }, &StateHash::console},
      {"a click", [](Console& c) { c.sound(900, 1); }, &StateHash::speaker},
      {"the score table read",
       [](Console& c) { c.readFile("/nonexistent/SCORE.DAT", 100, "a score table"); },
       &StateHash::files},
      {"the score table written", [](Console& c) { c.wroteFile("x/SCORE.DAT", "\"A\",1\r\n"); },
       &StateHash::files},
      {"a random number drawn", [](Console& c) { c.random(); }, &StateHash::random},
  };
  const std::vector<uint64_t StateHash::*> parts = {&StateHash::screen, &StateHash::console,
                                                    &StateHash::speaker, &StateHash::files,
                                                    &StateHash::random};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    Machine a;
    Machine b;
    const StateHash before = hashState(a.con);
    ASSERT_EQ(before, hashState(b.con)) << "the same run, the same hash";
    c.change(b.con);
    const StateHash after = hashState(b.con);
    for (const auto part : parts) {
      if (part == c.part) {
        EXPECT_NE(before.*part, after.*part);
      } else {
        EXPECT_EQ(before.*part, after.*part);
      }
    }
    EXPECT_NE(before.combined(), after.combined());
  }
}

TEST(StateHash, TheClockTheKeyBufferAndAMutedTone) {
  Machine a;
  Machine b;
  b.con.delay(0.001);
  EXPECT_NE(hashState(a.con).console, hashState(b.con).console);

  Machine typed;
  Machine still;
  typed.frontend.keyAt(typed.con.now(), "a");
  typed.con.idle();
  still.con.idle();
  EXPECT_NE(hashState(typed.con).console, hashState(still.con).console);
  EXPECT_EQ(hashState(typed.con).screen, hashState(still.con).screen);

  // A muted game's speaker is in the same state as a loud one's: the tones are asked for alike.
  HeadlessFrontend loudFrontend({}, {.endAfterScript = false});
  HeadlessFrontend quietFrontend({}, {.endAfterScript = false});
  Console loud(loudFrontend, {.fixedSeed = 1});
  Console quiet(quietFrontend, {.fixedSeed = 1, .mute = true});
  for (Console* c : {&loud, &quiet}) c->playMusic("MBT200L8CDE");
  EXPECT_EQ(hashState(loud).speaker, hashState(quiet).speaker);
  EXPECT_TRUE(quietFrontend.tones().empty());
}

TEST(StateHash, BytesHashApartAtEveryLengthAndPosition) {
  // Every length up to a few blocks, and one bit changed anywhere, give distinct hashes: each
  // path through the hash (lanes, words, the last bytes) takes in every byte.
  std::set<uint64_t> seen;
  size_t made = 0;
  for (size_t length = 0; length <= 70; ++length) {
    std::string bytes(length, '\x5a');
    seen.insert(hashBytes(bytes));
    ++made;
    for (size_t at = 0; at < length; ++at) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      seen.insert(hashBytes(changed));
      ++made;
    }
  }
  EXPECT_EQ(seen.size(), made);
  EXPECT_NE(hashBytes("abc", 1), hashBytes("abc", 2));
}

}  // namespace
}  // namespace q2
