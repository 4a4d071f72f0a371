// Two games through the lockstep, joined in memory: the same waits on both sides, the keys of
// each player only from its own side, and what happens when a side lies, goes silent or leaves;
// and a third game watching them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "console/keys.h"
#include "console/net/lockstep_frontend.h"
#include "console/net/lockstep_messages.h"
#include "console/net/watch_frontend.h"
#include "console/replay/replay_frontends.h"
#include "console/state_hash.h"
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
  MemoryLink(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  std::function<bool(std::string&)> tamper;

  // What the server shows a watcher: each message sent, after the sender's role.
  std::shared_ptr<Pipe> tap;
  char role = 0;

  void send(std::string payload) override {
    if (tamper && !tamper(payload)) return;
    if (tap) {
      std::lock_guard lock(tap->mutex);
      tap->queue.push_back(role + payload);
      tap->arrived.notify_all();
    }
    std::lock_guard lock(out_->mutex);
    out_->queue.push_back(std::move(payload));
    out_->arrived.notify_all();
  }
  void left() {  // this side's connection ended, as a watcher is told
    std::lock_guard lock(tap->mutex);
    tap->queue.push_back(std::string(1, role));
    tap->arrived.notify_all();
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
  std::map<std::string, FileRead> files;  // as the game last read or wrote them
};

// Another game on the host's machine saves into the host's table while the online game runs:
// just before this game's first read of it.
class ForeignSave : public Frontend {
 public:
  ForeignSave(Frontend& inner, std::string table) : inner_(inner), table_(std::move(table)) {}
  void attach(Console& console) override { inner_.attach(console); }
  double now() override { return inner_.now(); }
  double clockAtStart() override { return inner_.clockAtStart(); }
  bool wantsFrames() const override { return inner_.wantsFrames(); }
  void present(const Frame& frame) override { inner_.present(frame); }
  bool wait(double deadline, std::vector<RawKey>& keys) override {
    return inner_.wait(deadline, keys);
  }
  void playTone(const Tone& tone) override { inner_.playTone(tone); }
  void withdrawTones(double from) override { inner_.withdrawTones(from); }
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what) override {
    if (!table_.empty()) {
      std::ofstream(path, std::ios::binary) << table_;
      table_.clear();
    }
    return inner_.readFile(path, maxBytes, what);
  }

 private:
  Frontend& inner_;
  std::string table_;
};

// The headless runner of a side, on `scriptText`.
std::unique_ptr<HeadlessFrontend> runner(const std::string& scriptText) {
  Script script;
  std::string error;
  EXPECT_TRUE(Script::parse(scriptText, script, error)) << error;
  HeadlessOptions ho;
  ho.budget = 200;
  return std::make_unique<HeadlessFrontend>(std::move(script), ho);
}

// The game through `frontend` with the recorder around it, as main runs it, its files in a
// folder of this run's named by `side`; `ended` is told before the recording is finished. Fills
// what the game left in `r`; `console` points at the console while it plays.
void playThrough(Frontend& frontend, const std::string& side, Console*& console, SideResult& r,
                 const std::function<void(const fs::path& folder)>& prepare,
                 const std::function<void()>& ended) {
  ReplayStart start;
  start.programVersion = "test";
  start.seed = 5;
  RecordingFrontend recorder(frontend, start, false);
  ConsoleOptions co;
  co.fixedSeed = 5;
  Console con(recorder, co);
  console = &con;
  const fs::path dir =
      fs::temp_directory_path() / ("q2-lockstep-" + std::to_string(getpid()) + "-" + side);
  fs::create_directories(dir);
  prepare(dir);
  r.status = runGame(con, "SCORE.DAT");
  ended();
  r.screen = con.screen().textDump();
  r.files = con.filesSeen();
  r.recording = recorder.finish(r.status);
  console = nullptr;
  fs::remove_all(dir);
}

// One side's whole run, as main runs it: the headless runner, the lockstep around it, the
// recorder around that. `foreignTable`: another game's save on this side (see ForeignSave).
SideResult play(OnlineRole role, const std::string& scriptText, NetLink& link, double goneAfter = 5,
                const std::string& foreignTable = "", bool lockHeld = false) {
  SideResult r;
  const auto headless = runner(scriptText);
  ForeignSave files(*headless, foreignTable);
  LockstepOptions lo;
  lo.role = role;
  lo.clockAtStartMicros = 12 * 3600 * 1000000ll;
  lo.goneAfterSeconds = goneAfter;
  lo.minDelayMs = 200;
  Console* console = nullptr;
  lo.hash = [&console] { return hashState(*console).combined(); };
  lo.status = [&r](const std::string& text) { r.said.push_back(text); };
  LockstepFrontend lockstep(files, link, lo);
  int lock = -1;
  playThrough(
      lockstep, std::to_string(static_cast<int>(role)), console, r,
      [&](const fs::path& dir) {
        // Another game on this machine holds the table's lock all along.
        if (lockHeld) {
          lock = ::open((dir / "SCORE.DAT.lock").c_str(), O_RDWR | O_CREAT, 0644);
          EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        // Each side's table is in a folder of its own, named alike in both games.
        lockstep.filesIn(dir.string());
      },
      [&] {
        headless->finish();
        lockstep.finish();
      });
  r.outOfStepAt = lockstep.outOfStepAt();
  r.refused = lockstep.refusedKeys();
  r.otherGone = lockstep.otherGone();
  if (lock >= 0) ::close(lock);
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

  std::string hostForeignTable;
  bool hostLockHeld = false;
  // Everything both sides sent, for a watcher.
  std::shared_ptr<Pipe> shown = std::make_shared<Pipe>();

  Match() {
    hostLink.tap = guestLink.tap = shown;
    hostLink.role = 1;
    guestLink.role = 2;
  }

  void run(const std::string& hostScript, const std::string& guestScript, double goneAfter = 5) {
    std::thread g([&] {
      guest = play(OnlineRole::Guest, guestScript, guestLink, goneAfter);
      if (closeAtEnd) guestLink.close();
      guestLink.left();
    });
    host = play(OnlineRole::Host, hostScript, hostLink, goneAfter, hostForeignTable, hostLockHeld);
    if (closeAtEnd) hostLink.close();
    hostLink.left();
    g.join();
    std::lock_guard lock(shown->mutex);
    shown->closed = true;  // the server lets the watcher go once it has everything
    shown->arrived.notify_all();
  }
};

// A watcher of a match, from what the server showed of it.
SideResult watch(const std::shared_ptr<Pipe>& shown) {
  SideResult r;
  const auto headless = runner("190 quit\n");
  MemoryLink link(shown, std::make_shared<Pipe>());
  WatchOptions wo;
  wo.clockAtStartMicros = 12 * 3600 * 1000000ll;
  Console* console = nullptr;
  wo.hash = [&console] { return hashState(*console).combined(); };
  wo.status = [&r](const std::string& text) { r.said.push_back(text); };
  WatchFrontend watcher(*headless, link, wo);
  playThrough(
      watcher, "w", console, r, [&](const fs::path& dir) { watcher.filesIn(dir.string()); },
      [&] { headless->finish(); });
  r.outOfStepAt = watcher.apartAt();
  return r;
}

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
  const fs::path dir =
      fs::temp_directory_path() / ("q2-lockstep-replay-" + std::to_string(getpid()));
  fs::create_directories(dir);
  player.writeFilesIn(dir.string());
  const int status = runGame(con, start.tableRead ? start.tablePath : "SCORE.DAT");
  fs::remove_all(dir);
  return player.finish(status);
}

TEST(Lockstep, TwoSidesPlayOneGame) {
  Match m;
  SideResult watcher;  // following the game as it is played
  std::thread w([&] { watcher = watch(m.shown); });
  m.run(readText("host.q2s"), readText("guest.q2s"));
  w.join();
  EXPECT_EQ(watcher.outOfStepAt, -1);
  EXPECT_EQ(watcher.screen, m.host.screen);
  EXPECT_TRUE(watcher.recording == m.host.recording) << "the watcher saw another game";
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

// A table of another game's, saved on the host's machine after the start; -5 last lets a score
// of 0 in.
std::string foreignTable(int last) {
  std::string table = "\"Elsewhere\",900,\"Second\",500";
  for (int i = 0; i < 7; ++i) table += ",\"Third\",10";
  return table + ",\"Last\"," + std::to_string(last) + "\r\n";
}

TEST(Lockstep, TheHostsFilesAreTheGuestsToo) {
  // The guest's game reads what the host's game read, and when the host's save fails its
  // guest's game fails alike: the two stay one game.
  // The host's player types a name at the hall of fame, and the save waits for the lock.
  const std::string named =
      std::regex_replace(readText("host.q2s"), std::regex("41.5 key enter\n43 key enter"),
                         "41.5 type Ann\n42 key enter\n44 key enter");
  const struct {
    const char* what;
    std::string table;
    std::string hostScript;
    bool lockHeld;
  } cases[] = {
      {"a table changed meanwhile", foreignTable(5), readText("host.q2s"), false},
      {"a save the host's lock kept out", foreignTable(-5), named, true},
      // Sent in parts: more than a message holds.
      {"a long table", foreignTable(5) + std::string(20000, ' '), readText("host.q2s"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Match m;
    m.hostForeignTable = c.table;
    m.hostLockHeld = c.lockHeld;
    m.run(c.hostScript, readText("guest.q2s"));
    EXPECT_EQ(m.host.outOfStepAt, -1);
    EXPECT_EQ(m.guest.outOfStepAt, -1);
    ASSERT_EQ(m.host.files.count("SCORE.DAT"), 1u);
    EXPECT_EQ(m.host.files["SCORE.DAT"].bytes, c.table);
    EXPECT_TRUE(m.guest.files == m.host.files);
    EXPECT_EQ(m.host.screen, m.guest.screen);
    EXPECT_TRUE(m.host.recording == m.guest.recording) << "the two sides saw different files";
    EXPECT_TRUE(endedByItself(m.host.recording));
    EXPECT_EQ(replayAlone(m.guest.recording), "");
    // A watcher coming after the end gets the host's files as the players' games did.
    const SideResult late = watch(m.shown);
    EXPECT_EQ(late.outOfStepAt, -1);
    EXPECT_TRUE(late.files == m.host.files);
    EXPECT_TRUE(late.recording == m.host.recording) << "the watcher saw another game";
  }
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
  EXPECT_TRUE(
      said(m.guest, "the games went out of step at " + std::to_string(m.guest.outOfStepAt) + " s"));
  EXPECT_EQ(replayAlone(m.host.recording), "");  // a stopped game's recording still plays
  // A watcher refuses the lie as the host did, and follows the host's game up to where the
  // players' games parted.
  const SideResult watcher = watch(m.shown);
  EXPECT_EQ(watcher.outOfStepAt, -1);
  const auto seen = recordedKeys(watcher.recording);
  const auto played = recordedKeys(m.host.recording);
  ASSERT_LE(seen.size(), played.size());
  EXPECT_GE(seen.size(), 5u);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), played.begin()));
  EXPECT_TRUE(said(watcher, "the players' games went out of step at " +
                                std::to_string(m.host.outOfStepAt) + " s"));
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
  // A watcher compares its game with the host's hashes, and finds this one wrong too.
  const SideResult watcher = watch(m.shown);
  EXPECT_EQ(watcher.outOfStepAt, 2);
  EXPECT_TRUE(said(watcher, "this game and the watched one went apart at 2 s"));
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
  EXPECT_TRUE(
      said(m.host, "player 2 has not answered for 0.5 s: the game goes on without their keys"))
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
    uint8_t sentScan;
  } cases[] = {
      {OnlineRole::Host, key(scan::kUp, true), scan::kUp},
      {OnlineRole::Host, key(scan::kLeft), scan::kLeft},
      {OnlineRole::Host, key(scan::kE), scan::kE},  // every game types it (below)
      {OnlineRole::Host, key(scan::kP), scan::kP},
      {OnlineRole::Guest, key(scan::kUp, true), scan::kE},
      {OnlineRole::Guest, key(scan::kDown), scan::kD},
      {OnlineRole::Guest, key(scan::kLeft, true), scan::kS},
      {OnlineRole::Guest, key(scan::kRight), scan::kF},
      {OnlineRole::Guest, key(scan::kF), scan::kF},
      {OnlineRole::Guest, key(scan::kY), scan::kY},
  };
  for (const auto& c : cases) {
    const RawKey k = LockstepFrontend::sentKey(c.role, c.pressed);
    EXPECT_EQ(k.scanCode, c.sentScan) << static_cast<int>(c.pressed.scanCode);
    EXPECT_FALSE(LockstepFrontend::stealsKey(c.role, k)) << "an honest side's key was refused";
  }
  // What only a lying side sends.
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Guest, key(scan::kUp, true)));
  EXPECT_TRUE(LockstepFrontend::stealsKey(OnlineRole::Guest, key(scan::kLeft)));
}

TEST(Lockstep, TheHostsLettersTypeWhatTheyTypeWhereTheGameTakesThem) {
  auto press = [](const std::string& name) { return *keyFromName(name); };
  RawKey layout = press("e");  // a layout whose E key types é
  layout.typed = true;
  layout.character = 0x82;
  RawKey dead = press("f");  // a dead key: it types nothing yet
  dead.typed = true;
  const struct {
    const char* what;
    std::vector<RawKey> keys;  // the host's, at one wait
    uint8_t flags;             // the console's before them
    std::string typed;         // by the host's E S D F, in order
  } cases[] = {
      {"plain and shifted", {press("e"), press("shift+s"), press("D"), press("f")}, 0, "eSDf"},
      {"the game's Caps Lock", {press("e"), press("shift+s")}, kbflag::kCapsLock, "Es"},
      {"Caps Lock pressed just before", {press("d"), press("capslock"), press("d")}, 0, "dD"},
      {"Shift held alone does not outlast its press", {press("shift+a"), press("e")}, 0, "e"},
      {"Ctrl and Alt", {press("ctrl+e"), press("alt+s")}, 0, std::string("\x05\0", 2)},
      {"a layout's character and a dead key", {layout, dead}, 0, std::string("\x82\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RawKey> keys = c.keys;
    keys.push_back(press("e"));  // the guest's, after the host's: its own
    LockstepFrontend::typeHostLetters(keys, 0, keys.size() - 1, c.flags);
    std::string typed;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      const RawKey& k = keys[i];
      const uint8_t was = c.keys[i].scanCode;
      if (was != scan::kE && was != scan::kS && was != scan::kD && was != scan::kF) {
        EXPECT_TRUE(k == c.keys[i]) << "another key of the host's was changed";
        continue;
      }
      EXPECT_EQ(k.scanCode, 0) << "a letter of the host's could steer player 2";
      EXPECT_TRUE(k.typed);
      EXPECT_EQ(k.shift, c.keys[i].shift);
      typed += static_cast<char>(k.character);
    }
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(keys.back().scanCode, scan::kE);
  }
}

TEST(Lockstep, ANameTypedWithCapsLockIsStoredAlikeAndReplays) {
  // Caps Lock is still on its way to the games when the letters after it are pressed.
  const std::string named = std::regex_replace(
      readText("host.q2s"), std::regex("41.5 key enter\n43 key enter"),
      "41.5 key capslock\n41.51 type eSd\n42 key enter\n44 key enter\n45 key enter");
  Match m;
  m.hostForeignTable = foreignTable(-5);
  SideResult watcher;
  std::thread w([&] { watcher = watch(m.shown); });
  m.run(named, readText("guest.q2s"));
  w.join();
  ASSERT_EQ(m.host.files.count("SCORE.DAT"), 1u);
  EXPECT_NE(m.host.files["SCORE.DAT"].bytes.find("\"EsD\",0"), std::string::npos)
      << m.host.files["SCORE.DAT"].bytes;
  EXPECT_TRUE(m.guest.files == m.host.files);
  EXPECT_TRUE(watcher.files == m.host.files);
  EXPECT_TRUE(m.host.recording == m.guest.recording);
  EXPECT_TRUE(watcher.recording == m.host.recording);
  EXPECT_EQ(m.host.recording.substr(0, 5), std::string("Q2RP") + char(kReplayTypedFormat));
  EXPECT_EQ(replayAlone(m.host.recording), "");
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
  LockstepMessage file;
  file.kind = LockstepMessage::Kind::File;
  file.file.seq = 300;
  file.file.op = LockstepFile::Op::Read;
  file.file.result = static_cast<uint8_t>(FileRead::Result::NotRegular);
  file.file.more = true;
  file.file.text = "it is a folder";
  for (const LockstepMessage& m : {input, start, hash, file}) {
    LockstepMessage back;
    const std::string bytes = encodeLockstep(m);
    ASSERT_TRUE(parseLockstep(bytes, back));
    EXPECT_EQ(encodeLockstep(back), bytes);
    EXPECT_EQ(back.keys, m.keys);
    EXPECT_EQ(back.start.scoreTable, m.start.scoreTable);
    EXPECT_EQ(back.file.text, m.file.text);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(parseLockstep(bytes.substr(0, cut), back)) << "cut at " << cut;
    }
    EXPECT_FALSE(parseLockstep(bytes + "x", back));
  }
  const std::string bad[] = {
      "",
      "Z",
      std::string("I\x01\x41", 3),              // 65 keys: more than a message holds
      std::string("I\x01\x01\x10\x20\x05", 6),  // key flag bits out of range
      std::string("I\x01\x01\x10\x00\x41", 6),  // a character without typed
      std::string("H\x80\x00\x01", 4),          // a number not in its shortest form
      std::string("F\x00\x03\x00\x00\x00", 6),  // no such file operation
      std::string("F\x00\x00\x05\x00\x00", 6),  // no such outcome of a read
      std::string("F\x00\x02\x01\x00\x00", 6),  // a write's outcome is its text alone
      std::string("F\x00\x00\x00\x02\x00", 6),  // "more" is 0 or 1
  };
  for (const std::string& b : bad) {
    LockstepMessage m;
    EXPECT_FALSE(parseLockstep(b, m)) << testing::PrintToString(b);
  }
}

}  // namespace
}  // namespace q2
