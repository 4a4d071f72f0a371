#include "console/net/lockstep_frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/clock.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/net/lockstep_delay.h"
#include "console/net/lockstep_messages.h"

namespace q2 {

namespace {

constexpr double kPingSeconds = 1;
// A headless game runs faster than the clock on the wall; its promises still go out at most this
// often, well within the server's rate limit, and the game's pace follows.
constexpr auto kMinPromiseGap = std::chrono::milliseconds(20);

bool steersPlayer1(const RawKey& k) {
  return k.scanCode == scan::kUp || k.scanCode == scan::kLeft || k.scanCode == scan::kRight ||
         k.scanCode == scan::kDown;
}

bool steersPlayer2(const RawKey& k) {
  return k.scanCode == scan::kE || k.scanCode == scan::kS || k.scanCode == scan::kD ||
         k.scanCode == scan::kF;
}

uint8_t player2Scan(uint8_t arrow) {
  switch (arrow) {
    case scan::kUp:
      return scan::kE;
    case scan::kDown:
      return scan::kD;
    case scan::kLeft:
      return scan::kS;
    default:
      return scan::kF;
  }
}

const char* playerName(OnlineRole role) {
  return role == OnlineRole::Host ? "player 1" : "player 2";
}

}  // namespace

LockstepFrontend::LockstepFrontend(Frontend& inner, NetLink& link, LockstepOptions options)
    : inner_(inner), link_(link), options_(std::move(options)) {
  offset_ = inner_.now();
  delay_.setLeast(options_.minDelayMs);
}

void LockstepFrontend::attach(Console& console) {
  console_ = &console;
  inner_.attach(console);
}

double LockstepFrontend::clockAtStart() {
  return static_cast<double>(options_.clockAtStartMicros) / 1e6;
}

RawKey LockstepFrontend::sentKey(OnlineRole role, const RawKey& key) {
  if (role != OnlineRole::Guest || !steersPlayer1(key)) return key;
  RawKey steer;
  steer.scanCode = player2Scan(key.scanCode);
  return steer;
}

bool LockstepFrontend::stealsKey(OnlineRole from, const RawKey& key) {
  // The host's E S D F cannot steer: every game makes them typed letters.
  return from == OnlineRole::Guest && steersPlayer1(key);
}

void LockstepFrontend::typeHostLetters(std::vector<RawKey>& keys, size_t from, size_t to,
                                       uint8_t flags) {
  for (size_t i = from; i < to && i < keys.size(); ++i) {
    RawKey& key = keys[i];
    flags = flagsAfter(flags, key);
    if (!steersPlayer2(key)) continue;
    // Typed as the character alone, as a keyboard's Alt+keypad entry does: no scan code to
    // trap. What types no single character (Alt with the letter) types nothing.
    const std::string typed = keyCharacters(key, flags);
    key.scanCode = 0;
    key.extended = false;
    key.typed = true;
    key.character = typed.size() == 1 ? static_cast<uint8_t>(typed[0]) : 0;
  }
}

double LockstepFrontend::sinceStart() const {
  return std::chrono::duration<double>(Clock::now() - started_).count();
}

void LockstepFrontend::tell(const std::string& text) {
  if (options_.status) options_.status(text);
}

void LockstepFrontend::sendInput(int64_t at, std::vector<RawKey> keys) {
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::Input;
  m.at = at;
  m.keys = std::move(keys);
  link_.send(encodeLockstep(m));
  sentUpTo_ = at;
  lastSent_ = Clock::now();
}

// No more keys from this side up to an input delay ahead: sent twice a clock tick, and at once
// while the console stands waiting for the other side (which may be waiting for this promise).
void LockstepFrontend::promise(int64_t t, bool standing) {
  const int64_t at = t + delay_.ms();
  if (at <= sentUpTo_ || (!standing && at - sentUpTo_ < kPromiseMs)) return;
  if (Clock::now() - lastSent_ < kMinPromiseGap) return;
  sendInput(at, {});
}

void LockstepFrontend::ping() {
  const auto now = Clock::now();
  // Quickly at first, so that the delay fits the link within the first seconds.
  const double every = pings_ < 8 ? kPingSeconds / 4 : kPingSeconds;
  if (otherGone_ || now - lastPing_ < std::chrono::duration<double>(every)) return;
  ++pings_;
  lastPing_ = now;
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::Ping;
  m.at = std::llround(sinceStart() * 1e6);
  link_.send(encodeLockstep(m));
}

void LockstepFrontend::leftAlone(const std::string& why) {
  if (otherGone_) return;
  otherGone_ = true;
  const OnlineRole other = options_.role == OnlineRole::Host ? OnlineRole::Guest : OnlineRole::Host;
  tell(std::string(playerName(other)) + " " + why + ": the game goes on without their keys");
}

void LockstepFrontend::compareHashes() {
  for (auto it = ownHashes_.begin(); it != ownHashes_.end();) {
    const auto remote = remoteHashes_.find(it->first);
    if (remote == remoteHashes_.end()) {
      ++it;
      continue;
    }
    if (remote->second != it->second) partWays(it->first);
    remoteHashes_.erase(remote);
    it = ownHashes_.erase(it);
  }
}

void LockstepFrontend::partWays(int64_t second) {
  if (outOfStepAt_ >= 0) return;
  outOfStepAt_ = second;
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::OutOfStep;
  m.at = outOfStepAt_;
  link_.send(encodeLockstep(m));
  tell("the games went out of step at " + std::to_string(outOfStepAt_) + " s");
}

void LockstepFrontend::handle(const std::string& payload) {
  LockstepMessage m;
  if (!parseLockstep(payload, m)) return;  // what cannot be read is not obeyed
  const OnlineRole other = options_.role == OnlineRole::Host ? OnlineRole::Guest : OnlineRole::Host;
  switch (m.kind) {
    case LockstepMessage::Kind::Input:
      // A promise already made cannot be changed; and the other console cannot be further
      // ahead than this side's own promise, so keys beyond that plus the longest delay are lies.
      if (m.at <= remoteUpTo_ || m.at > sentUpTo_ + kMaxDelayMs) return;
      for (const RawKey& key : m.keys) {
        if (stealsKey(other, key)) {
          ++refused_;
          if (!toldRefused_) {
            toldRefused_ = true;
            tell(std::string(playerName(other)) + " sent keys for " + playerName(options_.role) +
                 ": refused");
          }
          continue;
        }
        remoteKeys_[m.at].push_back(key);
      }
      remoteUpTo_ = m.at;
      break;
    case LockstepMessage::Kind::Hash:
      remoteHashes_[m.at] = m.hash;
      compareHashes();
      break;
    case LockstepMessage::Kind::Ping: {
      LockstepMessage pong;
      pong.kind = LockstepMessage::Kind::Pong;
      pong.at = m.at;
      link_.send(encodeLockstep(pong));
      break;
    }
    case LockstepMessage::Kind::Pong: {
      const double rtt = sinceStart() * 1e3 - static_cast<double>(m.at) / 1e3;
      if (rtt < 0 || rtt > 60e3) return;
      if (delay_.measured(rtt) && options_.delayChanged) options_.delayChanged(delay_.ms());
      break;
    }
    case LockstepMessage::Kind::Bye:
      leftAlone("left the game");
      break;
    case LockstepMessage::Kind::OutOfStep:
      if (outOfStepAt_ < 0) {
        outOfStepAt_ = m.at;
        tell("the games went out of step at " + std::to_string(outOfStepAt_) + " s");
      }
      break;
    case LockstepMessage::Kind::Start:
      break;
    case LockstepMessage::Kind::File: {
      // Only the host's files are the game's; and each outcome comes once, in order.
      if (options_.role != OnlineRole::Guest) return;
      if (hostFiles_.take(std::move(m.file)) == HostFiles::Took::TooLong) {
        partWays(heldMs_ / 1000);
      }
      break;
    }
  }
}

void LockstepFrontend::pump(double seconds) {
  // Once the other side is taken for gone, what it still sends (late, after an outage) is not
  // obeyed: it played on alone too.
  if (otherGone_) return;
  std::string payload;
  for (int i = 0; i < 1000; ++i) {
    const NetLink::Receive r = link_.receive(payload, i == 0 ? seconds : 0);
    if (r == NetLink::Receive::Timeout) return;
    if (r == NetLink::Receive::Closed) return leftAlone("left the game");
    lastHeard_ = Clock::now();
    handle(payload);
    if (otherGone_) return;
  }
}

bool LockstepFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  (void)deadline;  // the console's clock moves 1 ms a wait on both sides, whatever it waits for
  if (stopped_ || outOfStepAt_ >= 0) {
    stopped_ = true;
    return false;
  }
  if (heldMs_ > 0 && heldMs_ % 1000 == 0 && options_.hash && !otherGone_) {
    LockstepMessage m;
    m.kind = LockstepMessage::Kind::Hash;
    m.at = heldMs_ / 1000;
    m.hash = options_.hash();
    ownHashes_[m.at] = m.hash;
    link_.send(encodeLockstep(m));
    compareHashes();
    if (outOfStepAt_ >= 0) {
      stopped_ = true;
      return false;
    }
  }

  const int64_t t = heldMs_ + 1;
  std::vector<RawKey> local = std::move(pending_);
  pending_.clear();
  const double target = static_cast<double>(t) / 1e3 + offset_;
  bool goOn = true;
  do {
    goOn = inner_.wait(target, local);
  } while (goOn && options_.realTime && inner_.now() < target);
  if (!goOn) {
    stopped_ = true;
    finish();
    return false;
  }

  pump(0);
  ping();
  std::vector<RawKey> mine;
  for (const RawKey& key : local) mine.push_back(sentKey(options_.role, key));
  if (!mine.empty()) {
    const int64_t at = std::max<int64_t>(t + delay_.ms(), sentUpTo_ + 1);
    ownKeys_[at].insert(ownKeys_[at].end(), mine.begin(), mine.end());
    sendInput(at, std::move(mine));
  } else {
    promise(t, false);
  }

  if (!standUntil([&] { return remoteUpTo_ >= t; }, t, options_.goneAfterSeconds)) return false;
  if (outOfStepAt_ >= 0) {
    stopped_ = true;
    return false;
  }

  // This millisecond's keys on both sides, the host's first.
  auto take = [&](std::map<int64_t, std::vector<RawKey>>& from) {
    const auto it = from.find(t);
    if (it == from.end()) return;
    keys.insert(keys.end(), it->second.begin(), it->second.end());
    from.erase(it);
  };
  const size_t first = keys.size();
  take(options_.role == OnlineRole::Host ? ownKeys_ : remoteKeys_);
  typeHostLetters(keys, first, keys.size(), console_ ? console_->keyboardFlags() : 0);
  take(options_.role == OnlineRole::Host ? remoteKeys_ : ownKeys_);
  heldMs_ = t;
  return true;
}

bool LockstepFrontend::standUntil(const std::function<bool()>& ready, int64_t t, double goneAfter) {
  if (otherGone_ || ready()) return true;
  const auto since = Clock::now();
  const auto gone = std::chrono::duration<double>(goneAfter);
  while (!otherGone_ && !ready() && outOfStepAt_ < 0) {
    pump(0.002);
    promise(t, true);
    if (options_.realTime && !inner_.wait(inner_.now(), pending_)) {
      stopped_ = true;
      finish();
      return false;
    }
    if (Clock::now() - lastHeard_ > gone) {
      char why[64];
      std::snprintf(why, sizeof why, "has not answered for %g s", goneAfter);
      leftAlone(why);
    }
  }
  const double stood = std::chrono::duration<double>(Clock::now() - since).count();
  stalledMs_ += stood * 1e3;
  if (options_.realTime) offset_ += stood;
  return true;
}

void LockstepFrontend::playTone(const Tone& tone) {
  Tone shifted = tone;
  shifted.start += offset_;
  inner_.playTone(shifted);
}

void LockstepFrontend::finish() {
  if (byeSent_) return;
  byeSent_ = true;
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::Bye;
  link_.send(encodeLockstep(m));
}

}  // namespace q2
