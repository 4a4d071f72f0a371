// Two games through the lockstep, joined in memory: the same waits on both sides, the keys of
// each player only from its own side, and what happens when a side lies, goes silent or leaves.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/keys.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/lockstep_messages.h"
#include "console/state_hash.h"
#include "console/replay/replay_frontends.h"
#include "shell/shell.h"

namespace q2 {
namespace {

namespace fs = std::filesystem;

struct Pipe {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> queue;
  bool closed = false;
};

// One end of a pair of pipes. `tamper` may change what this end sends, or drop it (false).
class MemoryLink : public NetLink {
 public:
  MemoryLink(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out) : in_(in), out_(out) {}
  std::function<bool(std::string&)> tamper;

  void send(std::string payload) override {
    if (tamper && !tamper(payload)) return;
    std::lock_guard lock(out_->mutex);
    out_->queue.push_back(std::move(payload));
    out_->arrived.notify_all();
  }
  Receive receive(std::string& payload, double seconds) override {
    std::unique_lock lock(in_->mutex);
    in_->arrived.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return !in_->queue.empty() || in_->closed; });
    if (!in_->queue.empty()) {
      payload = std::move(in_->queue.front());
      in_->queue.pop_front();
      return Receive::Message;
    }
    return in_->closed ? Receive::Closed : Receive::Timeout;
  }
  void close() {
    std::lock_guard lock(out_->mutex);
    out_->closed = true;
    out_->arrived.notify_all();
  }

 private:
  std::shared_ptr<Pipe> in_;
  std::shared_ptr<Pipe> out_;
};

std::string readText(const std::string& name) {
  std::ifstream in(std::string(Q2_TEST_DATA_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SideResult {
  int status = -1;
  std::string screen;
  std::string recording;
  int64_t outOfStepAt = -1;
  int64_t refused = 0;
  bool otherGone = false;
  std::vector<std::string> said;
};

// One side's whole run, as main runs it: the headless runner, the lockstep around it, the
// recorder around that.
SideResult play(OnlineRole role, const std::string& scriptText, NetLink& link,
                double goneAfter = 5) {
  SideResult r;
  Script script;
  std::string error;
  EXPECT_TRUE(Script::parse(scriptText, script, error)) << error;
  HeadlessOptions ho;
  ho.budget = 200;
  HeadlessFrontend headless(std::move(script), ho);
  LockstepOptions lo;
  lo.role = role;
  lo.clockAtStartMicros = 12 * 3600 * 1000000ll;
  lo.goneAfterSeconds = goneAfter;
  lo.minDelayMs = 200;
  Console* console = nullptr;
  lo.hash = [&console] { return hashState(*console).combined(); };
  lo.status = [&r](const std::string& text) { r.said.push_back(text); };
  LockstepFrontend lockstep(headless, link, lo);
  ReplayStart start;
  start.programVersion = "test";
  start.seed = 5;
  RecordingFrontend recorder(lockstep, start, false);
  ConsoleOptions co;
  co.fixedSeed = 5;
  Console con(recorder, co);
  console = &con;
  const fs::path dir = fs::temp_directory_path() /
                       ("q2-lockstep-" + std::to_string(getpid()) + "-" +
                        std::to_string(static_cast<int>(role)));
  fs::create_directories(dir);
  // Each side's table is in a folder of its own, named alike in both games.
  lockstep.filesIn(dir.string());
  r.status = runGame(con, "SCORE.DAT");
  headless.finish();
  lockstep.finish();
  r.screen = con.screen().textDump();
  r.recording = recorder.finish(r.status);
  r.outOfStepAt = lockstep.outOfStepAt();
  r.refused = lockstep.refusedKeys();
  r.otherGone = lockstep.otherGone();
  fs::remove_all(dir);
  return r;
}

struct Match {
  std::shared_ptr<Pipe> toGuest = std::make_shared<Pipe>();
  std::shared_ptr<Pipe> toHost = std::make_shared<Pipe>();
  MemoryLink hostLink{toHost, toGuest};
  MemoryLink guestLink{toGuest, toHost};
  SideResult host;
  SideResult guest;
  bool closeAtEnd = true;  // false: a side that ends just falls silent

  void run(const std::string& hostScript, const std::string& guestScript, double goneAfter = 5) {
    std::thread g([&] {
      guest = play(OnlineRole::Guest, guestScript, guestLink, goneAfter);
      if (closeAtEnd) guestLink.close();
    });
    host = play(OnlineRole::Host, hostScript, hostLink, goneAfter);
    if (closeAtEnd) hostLink.close();
    g.join();
  }
};

// The keys a recording holds, as the console got them.
std::vector<RawKey> recordedKeys(const std::string& bytes) {
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  std::vector<RawKey> keys;
  if (!parseReplay(bytes, start, cursor, waits, error)) return keys;
  ReplayWait w;
  while (cursor.next(w)) keys.insert(keys.end(), w.keys.begin(), w.keys.end());
  return keys;
}

// True when the recorded program came to its own end (the last screen, the last key), false
// when a stop (the script's quit, a closed window, the games parting) ended it.
bool endedByItself(const std::string& bytes) {
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  if (!parseReplay(bytes, start, cursor, waits, error)) return false;
  ReplayWait w;
  bool stopped = false;
  while (cursor.next(w)) stopped = w.stop;
  return !stopped;
}

bool said(const SideResult& r, const std::string& part) {
  for (const std::string& s : r.said) {
    if (s.find(part) != std::string::npos) return true;
  }
  return false;
}

// A recording played alone, headless: "" when it ends as it was recorded.
std::string replayAlone(const std::string& bytes) {
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError error;
  if (!parseReplay(bytes, start, cursor, waits, error)) return "unreadable";
  HeadlessFrontend headless;
  ReplayFrontend player(headless, start, cursor, false);
  ConsoleOptions co;
  co.fixedSeed = start.seed;
  Console con(player, co);
  const fs::path dir = fs::temp_directory_path() / ("q2-lockstep-replay-" + std::to_string(getpid()));
  fs::create_directories(dir);
  player.writeFilesIn(dir.string());
  const int status = runGame(con, start.tableRead ? start.tablePath : "SCORE.DAT");
  fs::remove_all(dir);
  return player.finish(status);
}

TEST(Lockstep, TwoSidesPlayOneGame) {
  Match m;
  m.run(readText("host.q2s"), readText("guest.q2s"));
  EXPECT_EQ(m.host.status, 0);
  EXPECT_EQ(m.guest.status, 0);
  EXPECT_EQ(m.host.outOfStepAt, -1);
  EXPECT_EQ(m.guest.outOfStepAt, -1);
  EXPECT_EQ(m.host.refused + m.guest.refused, 0);
  EXPECT_EQ(m.host.screen, m.guest.screen);
  ASSERT_FALSE(m.host.recording.empty());
  EXPECT_TRUE(m.host.recording == m.guest.recording) << "the two sides saw different waits";
  EXPECT_TRUE(endedByItself(m.host.recording));

  // The guest's arrows reached the game as player 2's keys, the host's as player 1's.
  // The guest's P paused both games: it is a shared key.
  int player1 = 0;
  int player2 = 0;
  int pauses = 0;
  for (const RawKey& k : recordedKeys(m.host.recording)) {
    if (k.scanCode == scan::kRight || k.scanCode == scan::kDown) ++player1;
    if (k.scanCode == scan::kF || k.scanCode == scan::kD || k.scanCode == scan::kS) ++player2;
    if (k.scanCode == scan::kP) ++pauses;
  }
  EXPECT_EQ(player1, 5);
  EXPECT_EQ(player2, 5);
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(replayAlone(m.guest.recording), "");
}

TEST(Lockstep, KeysForTheOtherPlayerAreRefusedAndTheGamesStop) {
  // The guest's side claims its moves were the host's arrows.
  Match m;
  m.guestLink.tamper = [](std::string& payload) {
    LockstepMessage msg;
    if (parseLockstep(payload, msg) && msg.kind == LockstepMessage::Kind::Input) {
      for (RawKey& k : msg.keys) {
        if (k.scanCode == scan::kE) k.scanCode = scan::kUp;
        if (k.scanCode == scan::kD) k.scanCode = scan::kDown;
        if (k.scanCode == scan::kS) k.scanCode = scan::kLeft;
        if (k.scanCode == scan::kF) k.scanCode = scan::kRight;
      }
      payload = encodeLockstep(msg);
    }
    return true;
  };
  m.run(readText("host.q2s"), readText("guest.q2s"));
  EXPECT_GT(m.host.refused, 0);
  EXPECT_TRUE(said(m.host, "player 2 sent keys for player 1: refused"));
  for (const RawKey& k : recordedKeys(m.host.recording)) {
    EXPECT_FALSE(k.scanCode == scan::kLeft) << "a refused key reached the host's game";
  }
  // The guest played its own key, the host did not: both find out within a second or two.
  EXPECT_GE(m.host.outOfStepAt, 3);
  EXPECT_LE(m.host.outOfStepAt, 6);
  EXPECT_EQ(m.guest.outOfStepAt, m.host.outOfStepAt);
  EXPECT_TRUE(said(m.guest, "the games went out of step at " +
                                std::to_string(m.guest.outOfStepAt) + " s"));
  EXPECT_EQ(replayAlone(m.host.recording), "");  // a stopped game's recording still plays
}

TEST(Lockstep, AWrongHashStopsBothSides) {
  Match m;
  m.hostLink.tamper = [](std::string& payload) {
    LockstepMessage msg;
    if (parseLockstep(payload, msg) && msg.kind == LockstepMessage::Kind::Hash && msg.at == 2) {
      msg.hash ^= 1;
      payload = encodeLockstep(msg);
    }
    return true;
  };
  m.run(readText("host.q2s"), readText("guest.q2s"));
  EXPECT_EQ(m.host.outOfStepAt, 2);
  EXPECT_EQ(m.guest.outOfStepAt, 2);
  EXPECT_TRUE(said(m.host, "the games went out of step at 2 s"));
  EXPECT_FALSE(endedByItself(m.host.recording));
  EXPECT_FALSE(endedByItself(m.guest.recording));
}

TEST(Lockstep, ASideThatGoesSilentIsLeftBehind) {
  // From the round on nothing gets through either way, and nothing says the link is gone.
  Match m;
  // Both ways at once, once 240 messages have gone through.
  auto sent = std::make_shared<std::atomic<int>>(0);
  auto cut = [sent](std::string&) { return ++*sent <= 240; };
  m.closeAtEnd = false;
  m.hostLink.tamper = cut;
  m.guestLink.tamper = cut;
  m.run(readText("host.q2s"), readText("guest.q2s") + "+5 quit\n", 0.5);
  EXPECT_EQ(m.host.status, 0);
  EXPECT_TRUE(m.host.otherGone);
  EXPECT_TRUE(m.guest.otherGone);
  EXPECT_TRUE(said(m.host, "player 2 has not answered for 0.5 s: the game goes on without their keys"))
      << testing::PrintToString(m.host.said);
  EXPECT_EQ(m.host.outOfStepAt, -1);
  // Alone, the host still plays its game to the end.
  EXPECT_TRUE(endedByItself(m.host.recording));
  EXPECT_EQ(replayAlone(m.host.recording), "");
}

TEST(Lockstep, ASideThatLeavesIsLeftBehindAtOnce) {
  Match m;
  m.run(readText("host.q2s"), "3 key right\n5 quit\n");
  EXPECT_EQ(m.host.status, 0);
  EXPECT_TRUE(m.host.otherGone);
  EXPECT_TRUE(said(m.host, "player 2 left the game"));
  EXPECT_TRUE(endedByItself(m.host.recording));
  EXPECT_FALSE(endedByItself(m.guest.recording));
}

TEST(Lockstep, EachSideSteersOnlyItsOwnPlayer) {
  auto key = [](uint8_t code, bool extended = false) {
    RawKey k;
    k.scanCode = code;
    k.extended = extended;
    return k;
  };
  const struct {
    OnlineRole role;
    RawKey pressed;
    uint8_t sentScan;  // 0: typed as a letter alone
    bool stolenIfReceived;
  } cases[] = {
      {OnlineRole::Host, key(scan::kUp, true), scan::kUp, false},
      {OnlineRole::Host, key(scan::kLeft), scan::kLeft, false},
      {OnlineRole::Host, key(scan::kE), 0, false},  // the letter, for the name, not a move
      {OnlineRole::Host, key(scan::kP), scan::kP, false},
      {OnlineRole::Guest, key(scan::kUp, true), scan::kE, false},
      {OnlineRole::Guest, key(scan::kDown), scan::kD, false},
      {OnlineRole::Guest, key(scan::kLeft, true), scan::kS, false},
      {OnlineRole::Guest, key(scan::kRight), scan::kF, false},
      {OnlineRole::Guest, key(scan::kF), scan::kF, false},
      {OnlineRole::Guest, key(scan::kY), scan::kY, false},
  };
  for (const auto& c : cases) {
    RawKey k = c.pressed;
    ASSERT_TRUE(LockstepFrontend::ownKey(c.role, k, 0));
    EXPECT_EQ(k.scanCode, c.sentScan) << static_cast<int>(c.pressed.scanCode);
    if (c.sentScan == 0) {
      EXPECT_TRUE(k.typed);
      EXPECT_EQ(k.character, 'e');
    }
    EXPECT_FALSE(LockstepFrontend::stealsKey(c.role, k)) << "an honest side's key was refused";
  }
  // What only a lying side sends.
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Guest, key(scan::kUp, true)));
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Guest, key(scan::kLeft)));
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Host, key(scan::kE)));
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Host, key(scan::kF)));
}

TEST(LockstepMessages, ReadBackAsWrittenAndRefuseTheMalformed) {
  LockstepMessage input;
  input.kind = LockstepMessage::Kind::Input;
  input.at = 123456;
  RawKey typed;
  typed.typed = true;
  typed.character = 'e';
  RawKey arrow;
  arrow.scanCode = scan::kUp;
  arrow.extended = true;
  arrow.shift = true;
  input.keys = {typed, arrow};
  LockstepMessage start;
  start.kind = LockstepMessage::Kind::Start;
  start.start.programVersion = "1.0.0";
  start.start.seed = 4000000000u;
  start.start.clockAtStartMicros = 45296000000;
  start.start.lockFlags = 0x20;
  start.start.scoreTable = std::string("\0\1table", 7);
  LockstepMessage hash;
  hash.kind = LockstepMessage::Kind::Hash;
  hash.at = 7;
  hash.hash = ~0ull;
  for (const LockstepMessage& m : {input, start, hash}) {
    LockstepMessage back;
    const std::string bytes = encodeLockstep(m);
    ASSERT_TRUE(parseLockstep(bytes, back));
    EXPECT_EQ(encodeLockstep(back), bytes);
    EXPECT_EQ(back.keys, m.keys);
    EXPECT_EQ(back.start.scoreTable, m.start.scoreTable);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(parseLockstep(bytes.substr(0, cut), back)) << "cut at " << cut;
    }
    EXPECT_FALSE(parseLockstep(bytes + "x", back));
  }
  const std::string bad[] = {
      "",
      "Z",
      std::string("I\x01\x41", 3),                  // 65 keys: more than a message holds
      std::string("I\x01\x01\x10\x20\x05", 6),      // key flag bits out of range
      std::string("I\x01\x01\x10\x00\x41", 6),      // a character without typed
      std::string("H\x80\x00\x01", 4),              // a number not in its shortest form
  };
  for (const std::string& b : bad) {
    LockstepMessage m;
    EXPECT_FALSE(parseLockstep(b, m)) << testing::PrintToString(b);
  }
}

}  // namespace
}  // namespace q2
