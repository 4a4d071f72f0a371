// Two games as one: a frontend that wraps another (the window or the headless runner), passes
// each wait through to it, and exchanges the keys with the other side so that both consoles see
// the same waits. The console's clock is its own, 1 ms a wait, the same on both sides; a key is
// played on both at the same console millisecond, an input delay after it was pressed, the delay
// following the measured round trip. A state hash is compared every console second.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/frontend.h"
#include "console/net/lockstep_delay.h"
#include "console/net/lockstep_messages.h"
#include "console/net/net_link.h"

namespace q2 {

enum class OnlineRole { Host = 1, Guest = 2 };

struct LockstepOptions {
  OnlineRole role = OnlineRole::Host;
  // The window: waits keep to the real clock. Headless: the game runs as fast as the link lets.
  bool realTime = false;
  int64_t clockAtStartMicros = 0;  // as the host decided, for both sides
  uint8_t lockFlags = 0;
  double goneAfterSeconds = 5;
  // The least input delay. Headless runs ask for more: their promises cover more of
  // the console's time each, so they run many times faster than the clock on the wall.
  int minDelayMs = 0;
  // The state both sides compare every console second.
  std::function<uint64_t()> hash;
  // What the player should know: the delay, the other side leaving, the games parting.
  std::function<void(const std::string&)> status;
  // The input delay, each time it changes (the window shows it in its title).
  std::function<void(int ms)> delayChanged;
};

class LockstepFrontend : public Frontend {
 public:
  LockstepFrontend(Frontend& inner, NetLink& link, LockstepOptions options);

  void attach(Console& console) override;
  double now() const { return static_cast<double>(heldMs_) / 1e3; }
  double now() override { return static_cast<double>(heldMs_) / 1e3; }
  double clockAtStart() override;
  uint8_t initialLockFlags() override { return options_.lockFlags; }
  bool wantsFrames() const override { return inner_.wantsFrames(); }
  double lockWaitSeconds() override { return inner_.lockWaitSeconds(); }
  void reachFileMoment(FileMoment moment) override { inner_.reachFileMoment(moment); }
  void present(const Frame& frame) override { inner_.present(frame); }
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;
  void withdrawTones(double from) override { inner_.withdrawTones(from + offset_); }
  // Both games name their files alike, by name alone, so that both record and show the same;
  // on this machine they are in `folder` (the host's data folder, the guest's scratch folder).
  void filesIn(const std::string& folder) { folder_ = folder; }
  // The host's files are the game's: the host sends what each read, lock and write of its own
  // came to, and the guest's game gets exactly that (its copy of the table follows the writes,
  // for when it plays on alone).
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what) override;
  std::string changeFile(FileChange change, const std::string& path,
                         const std::function<std::string()>& make) override;
  std::string hostPath(const std::string& path) override {
    return folder_.empty() ? inner_.hostPath(path) : folder_ + "/" + path;
  }

  // Tells the other side this one has ended.
  void finish();

  // The console second at which the hashes differed, or -1.
  int64_t outOfStepAt() const { return outOfStepAt_; }
  bool otherGone() const { return otherGone_; }
  // Keys the other side sent for this side's player, refused.
  int64_t refusedKeys() const { return refused_; }
  int delayMs() const { return delay_.ms(); }
  double roundTripMs() const { return delay_.roundTripMs(); }
  // Milliseconds the console stood waiting for the other side.
  double stalledMs() const { return stalledMs_; }

  // A key of this side as both games get it: the guest's arrows steer player 2.
  static RawKey sentKey(OnlineRole role, const RawKey& key);
  // A key from the other side that would steer this side's player.
  static bool stealsKey(OnlineRole from, const RawKey& key);
  // The host's keys of one wait, `keys[from, to)`, as every game takes them (`flags`: the
  // console's keyboard flags before them): the host's E S D F steer nobody, and reach the game
  // as the characters they type there and then, with their own Shift and the game's Caps Lock.
  // Made where the keys are played rather than where they are pressed, since only there is
  // the lock state known that the other player's keys and the game itself may have changed.
  static void typeHostLetters(std::vector<RawKey>& keys, size_t from, size_t to, uint8_t flags);

 private:
  using Clock = std::chrono::steady_clock;
  void pump(double seconds);
  void handle(const std::string& payload);
  void leftAlone(const std::string& why);
  void compareHashes();
  void tell(const std::string& text);
  void ping();
  void sendInput(int64_t at, std::vector<RawKey> keys);
  void promise(int64_t t, bool standing);
  double sinceStart() const;
  // Waits, keeping the link and the window alive, until `ready` or the other side is taken for
  // gone after `goneAfter` seconds unheard; false when this side's own player ended the game.
  bool standUntil(const std::function<bool()>& ready, int64_t t, double goneAfter);
  void partWays(int64_t second);
  // lockstep_files.cpp
  void shareFile(LockstepFile::Op op, uint8_t result, const std::string& text);
  // The host's outcome of the guest's next file operation; false when there is none to have
  // (the host is gone, or the games parted), and the guest's game plays on its own copy.
  bool hostFile(LockstepFile::Op op, LockstepFile& outcome);

  Frontend& inner_;
  std::string folder_;
  NetLink& link_;
  LockstepOptions options_;
  Console* console_ = nullptr;
  int64_t heldMs_ = 0;
  double offset_ = 0;  // inner's clock minus the console's (grows when the console stands)
  bool stopped_ = false;

  InputDelay delay_;
  int64_t sentUpTo_ = 0;    // this side's keys are final up to here
  int64_t remoteUpTo_ = 0;  // and the other side's
  std::map<int64_t, std::vector<RawKey>> ownKeys_;
  std::map<int64_t, std::vector<RawKey>> remoteKeys_;
  std::vector<RawKey> pending_;  // pressed while the console stood

  uint64_t filesShared_ = 0;
  HostFiles hostFiles_;

  std::map<int64_t, uint64_t> ownHashes_;
  std::map<int64_t, uint64_t> remoteHashes_;
  int64_t outOfStepAt_ = -1;

  Clock::time_point started_ = Clock::now();
  Clock::time_point lastHeard_ = Clock::now();
  Clock::time_point lastPing_{};
  Clock::time_point lastSent_{};
  int pings_ = 0;
  bool otherGone_ = false;
  int64_t refused_ = 0;
  double stalledMs_ = 0;
  bool byeSent_ = false;
  bool toldRefused_ = false;
};

}  // namespace q2
