// A third machine following an online game: it plays both players' keys, as the server shows
// them, at the console milliseconds the two games played them, and the host's file outcomes, so
// that its console is the same game a little behind theirs. A watcher arriving late runs through
// what it missed without sound until it is a few seconds behind. Its own keys steer nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/frontend.h"
#include "console/net/lockstep_messages.h"
#include "console/net/net_link.h"

namespace q2 {

struct WatchOptions {
  // The window keeps to the real clock once it has caught up; headless runs as fast as it can.
  bool realTime = false;
  int64_t clockAtStartMicros = 0;
  uint8_t lockFlags = 0;
  // How far behind the players the watcher may fall before it hurries to catch up.
  double behindSeconds = 3;
  std::function<uint64_t()> hash;
  std::function<void(const std::string&)> status;
};

class WatchFrontend : public Frontend {
 public:
  // `link` gives each message as the server shows it: the sender's role (1 host, 2 guest),
  // then what it sent; just the role when that player left.
  WatchFrontend(Frontend& inner, NetLink& link, WatchOptions options);

  void attach(Console& console) override {
    console_ = &console;
    inner_.attach(console);
  }
  double now() override { return static_cast<double>(heldMs_) / 1e3; }
  double clockAtStart() override;
  uint8_t initialLockFlags() override { return options_.lockFlags; }
  bool wantsFrames() const override { return inner_.wantsFrames(); }
  void present(const Frame& frame) override;
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;
  void withdrawTones(double from) override;
  // The watcher's copy of the host's table is in `folder`; it is used once the host has left.
  void filesIn(const std::string& folder) { folder_ = folder; }
  FileRead readFile(const std::string& path, size_t maxBytes, std::string_view what) override;
  std::string changeFile(FileChange change, const std::string& path,
                         const std::function<std::string()>& make) override;
  std::string hostPath(const std::string& path) override {
    return folder_.empty() ? inner_.hostPath(path) : folder_ + "/" + path;
  }

  // The console second at which this game and the host's parted, or -1.
  int64_t apartAt() const { return apartAt_; }
  // True when the game could not be followed to its end (the players gone or parted, the link
  // lost).
  bool lostTrack() const { return lostTrack_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Side {
    int64_t upTo = 0;  // its keys are known up to here
    bool left = false;
    std::map<int64_t, std::vector<RawKey>> keys;
  };
  void pump(double seconds);
  void handle(int side, const std::string& payload);
  bool known(int64_t t) const;
  int64_t newest() const;
  void part(int64_t second);
  bool standUntil(const std::function<bool()>& ready);
  bool hostFile(LockstepFile::Op op, LockstepFile& outcome);

  Frontend& inner_;
  Console* console_ = nullptr;
  NetLink& link_;
  WatchOptions options_;
  std::string folder_;
  std::array<Side, 2> sides_;
  HostFiles hostFiles_;
  std::map<int64_t, uint64_t> ownHashes_;
  std::map<int64_t, uint64_t> hostHashes_;
  int64_t heldMs_ = 0;
  double offset_ = 0;  // inner's clock minus the console's
  bool hurrying_ = true;
  bool closed_ = false;
  bool stopped_ = false;
  bool lostTrack_ = false;
  int64_t apartAt_ = -1;
  int64_t playersParted_ = -1;
  std::vector<uint32_t> unshown_;  // the last frame not shown while hurrying
  int unshownWidth_ = 0;
  int unshownHeight_ = 0;
  Clock::time_point lastShown_{};
  Clock::time_point lastHeard_ = Clock::now();
};

}  // namespace q2
