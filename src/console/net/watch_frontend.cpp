/*
 * Replays a game between two others by feeding their keys to a local console, one millisecond per
 * wait(). pump() takes messages off the link and handle() sorts them into keys per side, the
 * host's state hashes and the host's file outcomes. wait() steps on only when both sides' keys are
 * known for the next millisecond, and compares hashes at whole seconds. It either paces itself by
 * the inner frontend's clock or, when far behind, hurries with few frames and no sound. File
 * operations take the host's outcomes in order, and fall back on the inner frontend when there are
 * none to follow.
 */
#include "console/net/watch_frontend.h"

#include <algorithm>
#include <limits>

#include "console/console.h"
#include "console/net/lockstep_frontend.h"

namespace q2 {

namespace {

// While hurrying, the window is shown what it is at most this often.
constexpr auto kHurriedFrameGap = std::chrono::milliseconds(100);
// The host's game may stand a while at a file of its own, and the link may stall: the watcher
// gives up on a game it has heard nothing of for this long.
constexpr double kSilentSeconds = 30;
// What newest() gives when both sides have left; wait() then does not hurry, and the remaining
// keys play at the normal pace.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

WatchFrontend::WatchFrontend(Frontend& inner, NetLink& link, WatchOptions options)
    : inner_(inner), link_(link), options_(std::move(options)) {
  // Console time 0 is the inner clock's present moment until wait() or a stall moves the offset.
  offset_ = inner_.now();
}

double WatchFrontend::clockAtStart() {
  return static_cast<double>(options_.clockAtStartMicros) / 1e6;
}

void WatchFrontend::handle(int side, const std::string& payload) {
  Side& s = sides_[side];
  if (payload.empty()) {
    s.left = true;
    if (options_.status) {
      options_.status(std::string(side == 0 ? "player 1" : "player 2") + " left the game");
    }
    return;
  }
  if (s.left) return;
  LockstepMessage m;
  if (!parseLockstep(payload, m)) return;
  const OnlineRole from = side == 0 ? OnlineRole::Host : OnlineRole::Guest;
  switch (m.kind) {
    case LockstepMessage::Kind::Input:
      // An Input settles its side's keys for the whole stretch up to `at`. One that reaches no
      // further is ignored, since those milliseconds may have been played already.
      if (m.at <= s.upTo) return;
      for (const RawKey& key : m.keys) {
        // What the other game refused as a lie, this one refuses too.
        if (!LockstepFrontend::stealsKey(from, key)) s.keys[m.at].push_back(key);
      }
      s.upTo = m.at;
      break;
    case LockstepMessage::Kind::Hash:
      if (from == OnlineRole::Host) hostHashes_[m.at] = m.hash;
      break;
    case LockstepMessage::Kind::File:
      if (from == OnlineRole::Host &&
          hostFiles_.take(std::move(m.file)) == HostFiles::Took::TooLong) {
        part(heldMs_ / 1000);
      }
      break;
    case LockstepMessage::Kind::Bye:
      s.left = true;
      break;
    case LockstepMessage::Kind::OutOfStep:
      // The earliest report counts, whichever player sends it.
      if (playersParted_ < 0 || m.at < playersParted_) playersParted_ = m.at;
      break;
    default:
      break;  // the start came before; pings and the players' own findings are theirs
  }
}

void WatchFrontend::pump(double seconds) {
  if (closed_) return;
  std::string payload;
  for (int i = 0; i < 1000; ++i) {
    // Only the first receive may wait; the others take what has already arrived, up to 1000
    // messages a call.
    const NetLink::Receive r = link_.receive(payload, i == 0 ? seconds : 0);
    if (r == NetLink::Receive::Timeout) return;
    if (r == NetLink::Receive::Closed) {
      // Everything the server had is here: no more keys from anybody.
      closed_ = true;
      for (Side& s : sides_) s.left = true;
      return;
    }
    lastHeard_ = Clock::now();
    // The first byte is the sender's role, 1 or 2, which becomes side 0 or 1. What follows is the
    // player's message, empty when that player left.
    if (payload.empty() || (payload[0] != 1 && payload[0] != 2)) continue;
    handle(payload[0] - 1, payload.substr(1));
  }
}

// A side that has left holds nothing up. With the host known up to 500 and the guest up to 480,
// 480 is known and 481 is not.
bool WatchFrontend::known(int64_t t) const {
  return std::all_of(sides_.begin(), sides_.end(),
                     [t](const Side& s) { return s.left || s.upTo >= t; });
}

int64_t WatchFrontend::newest() const {
  int64_t n = kNever;
  for (const Side& s : sides_) {
    if (!s.left) n = std::min(n, s.upTo);
  }
  return n;
}

void WatchFrontend::part(int64_t second) {
  // The first parting stands; later ones change neither the second nor the status shown.
  if (apartAt_ >= 0) return;
  apartAt_ = second;
  if (options_.status) {
    options_.status("this game and the watched one went apart at " + std::to_string(second) + " s");
  }
}

bool WatchFrontend::standUntil(const std::function<bool()>& ready) {
  while (!ready() && apartAt_ < 0) {
    if (closed_) return false;
    const auto before = Clock::now();
    std::vector<RawKey> ignored;
    // A wait until now does not delay, but lets the window notice that it is being closed.
    if (options_.realTime && !inner_.wait(inner_.now(), ignored)) {
      stopped_ = true;
      return false;
    }
    pump(0.005);
    if (options_.realTime) {
      // Time spent standing moves the offset, so the game resumes at its normal pace instead of
      // rushing. After a stall of 0.4 s an offset of 2.0 becomes 2.4, and millisecond 10000 is due
      // at 12.4 on the inner clock.
      offset_ += std::chrono::duration<double>(Clock::now() - before).count();
    }
    if (Clock::now() - lastHeard_ > std::chrono::duration<double>(kSilentSeconds)) {
      lostTrack_ = true;
      if (options_.status) options_.status("nothing more came from the watched game");
      return false;
    }
  }
  return apartAt_ < 0;
}

bool WatchFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  (void)deadline;  // one console millisecond a wait, as in the players' games
  if (stopped_ || apartAt_ >= 0 || lostTrack_) return false;
  // Taken before the next step, with the keys up to this second played: at 3000 ms the hash is
  // filed under 3.
  if (heldMs_ > 0 && heldMs_ % 1000 == 0 && options_.hash) {
    ownHashes_[heldMs_ / 1000] = options_.hash();
  }
  // The host's hash may come later than this game reaches that second, so unmatched ones are kept
  // for a later wait. Matched pairs are erased from both maps.
  for (auto it = ownHashes_.begin(); it != ownHashes_.end();) {
    const auto host = hostHashes_.find(it->first);
    if (host == hostHashes_.end()) {
      ++it;
      continue;
    }
    if (host->second != it->second) {
      part(it->first);
      return false;
    }
    hostHashes_.erase(host);
    it = ownHashes_.erase(it);
  }

  // The players' own games stopped there.
  if (playersParted_ >= 0 && heldMs_ >= playersParted_ * 1000) {
    lostTrack_ = true;
    if (options_.status) {
      options_.status("the players' games went out of step at " + std::to_string(playersParted_) +
                      " s");
    }
    return false;
  }
  const int64_t t = heldMs_ + 1;
  pump(0);
  if (!known(t) && !standUntil([&] { return known(t); })) {
    if (closed_ && !lostTrack_) {
      lostTrack_ = true;
      if (options_.status) options_.status("both players have left");
    }
    return false;
  }
  // Both players gone, and past the last key either gave: nothing more will happen that they
  // saw, so the watcher stops where they did.
  if (sides_[0].left && sides_[1].left && t > std::max(sides_[0].upTo, sides_[1].upTo) &&
      sides_[0].keys.empty() && sides_[1].keys.empty()) {
    lostTrack_ = true;
    if (options_.status) options_.status("both players have left");
    return false;
  }

  std::vector<RawKey> ignored;
  // With the default of 3 seconds and t at 10000, the watcher hurries when keys are known up to
  // 13001, but not at 13000.
  const int64_t ahead = newest();
  const bool hurry =
      ahead == kNever ? false : ahead - t > static_cast<int64_t>(options_.behindSeconds * 1e3);
  if (options_.realTime && !hurry) {
    if (hurrying_) {
      hurrying_ = false;
      // Makes this millisecond due right now: at t = 60000 and an inner clock of 5.0 the offset
      // becomes -55.0. Without it the old offset would be out by the stretch run through.
      offset_ = inner_.now() - static_cast<double>(t) / 1e3;
      // The last frame held back is shown now, or the window would keep an older picture until the
      // console draws again.
      if (!unshown_.empty()) {
        inner_.present(Frame{unshownWidth_, unshownHeight_, unshown_.data()});
        unshown_.clear();
      }
    }
    const double target = static_cast<double>(t) / 1e3 + offset_;
    bool goOn = true;
    // An inner wait that comes back early is repeated until the target. The watcher's own keys end
    // up in `ignored`.
    do {
      goOn = inner_.wait(target, ignored);
    } while (goOn && inner_.now() < target);
    if (!goOn) {
      stopped_ = true;
      return false;
    }
  } else if (!options_.realTime) {
    // The headless runner's clock and script move a step each wait, as the players' do.
    if (!inner_.wait(static_cast<double>(t) / 1e3 + offset_, ignored)) {
      stopped_ = true;
      return false;
    }
  } else {
    hurrying_ = true;
    // Every so often the window is looked at, so that it can be closed.
    if (t % 16 == 0 && !inner_.wait(inner_.now(), ignored)) {
      stopped_ = true;
      return false;
    }
  }

  // The host's keys go in before the guest's, so those of one millisecond have a fixed order. Only
  // the part just added for the host goes through typeHostLetters.
  for (Side& s : sides_) {
    const auto it = s.keys.find(t);
    if (it == s.keys.end()) continue;
    const size_t first = keys.size();
    keys.insert(keys.end(), it->second.begin(), it->second.end());
    s.keys.erase(it);
    if (&s == &sides_[0]) {
      LockstepFrontend::typeHostLetters(keys, first, keys.size(),
                                        console_ ? console_->keyboardFlags() : 0);
    }
  }
  // Moves only when a step succeeds, so now() stands still once wait() has refused.
  heldMs_ = t;
  return true;
}

void WatchFrontend::present(const Frame& frame) {
  if (!hurrying_ || !options_.realTime) return inner_.present(frame);
  const auto now = Clock::now();
  if (now - lastShown_ >= kHurriedFrameGap) {
    lastShown_ = now;
    unshown_.clear();
    return inner_.present(frame);
  }
  // Copied, because the frame only points at its pixels and they are needed after this call
  // returns.
  unshown_.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height);
  unshownWidth_ = frame.width;
  unshownHeight_ = frame.height;
}

void WatchFrontend::playTone(const Tone& tone) {
  if (hurrying_ && options_.realTime) return;  // what is run through is not heard
  Tone shifted = tone;
  // Tones are timed by the console's clock and the inner frontend plays by its own: with an offset
  // of -55, a start at 61.2 becomes 6.2. withdrawTones() shifts by the same amount.
  shifted.start += offset_;
  inner_.playTone(shifted);
}

void WatchFrontend::withdrawTones(double from) {
  if (hurrying_ && options_.realTime) return;
  inner_.withdrawTones(from + offset_);
}

bool WatchFrontend::hostFile(LockstepFile::Op op, LockstepFile& outcome) {
  if (stopped_ || apartAt_ >= 0) return false;
  // Outcomes that came before the host left are still used; only when the queue is empty after
  // that does the caller turn to its own file.
  if (!standUntil([&] { return !hostFiles_.empty() || sides_[0].left; }) || hostFiles_.empty()) {
    return false;
  }
  outcome = hostFiles_.next();
  if (outcome.op == op) return true;
  // The host's game did another kind of file operation at this point, so the two are no longer the
  // same game.
  part(heldMs_ / 1000);
  return false;
}

FileRead WatchFrontend::readFile(const std::string& path, size_t maxBytes, std::string_view what) {
  LockstepFile host;
  FileRead read;
  if (hostFile(LockstepFile::Op::Read, host)) {
    if (followRead(std::move(host), maxBytes, read)) return read;
    // A read too long for the game counts as a parting too, and the watcher's own copy is read
    // instead.
    part(heldMs_ / 1000);
  }
  return inner_.readFile(hostPath(path), maxBytes, what);
}

std::string WatchFrontend::changeFile(FileChange change, const std::string& path,
                                      const std::function<std::string()>& make) {
  LockstepFile host;
  if (!hostFile(fileOpOf(change), host)) return inner_.changeFile(change, path, make);
  return followChange(change, host, make);
}

}  // namespace q2
