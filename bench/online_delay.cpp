// The lockstep on the real clock, as in the window: two consoles joined by a link that delays
// each message by half a round trip. Measures the extra time from a key press to the console
// that plays it (the presser's own and the other side's), how long the consoles stood waiting,
// and the bytes a game sends a minute.
//   online_delay [--seconds S]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/net/lockstep_frontend.h"
#include "console/state_hash.h"

namespace {

using namespace q2;
using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double wall() {
  return std::chrono::duration<double>(Clock::now() - kStart).count();
}

// A window without a window: the wall clock, and a key press every half second from `first`.
class WallFrontend : public Frontend {
 public:
  explicit WallFrontend(double first, bool presses) : next_(first), presses_(presses) {}
  double now() override { return wall(); }
  double clockAtStart() override { return 12 * 3600; }
  bool wantsFrames() const override { return false; }
  void present(const Frame&) override {}
  void playTone(const Tone&) override {}
  void withdrawTones(double) override {}
  bool wait(double deadline, std::vector<RawKey>& keys) override {
    const double until = std::min(deadline, presses_ ? next_ : deadline);
    const double left = until - wall();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    if (presses_ && wall() >= next_) {
      RawKey k;
      k.scanCode = scan::kA;
      keys.push_back(k);
      pressed.push_back(wall());
      next_ += 0.5;
    }
    return true;
  }
  std::vector<double> pressed;

 private:
  double next_;
  bool presses_;
};

struct Wire {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<double, std::string>> queue;  // due time, payload
};

class DelayLink : public NetLink {
 public:
  DelayLink(Wire& in, Wire& out, double oneWay) : in_(in), out_(out), oneWay_(oneWay) {}
  void send(std::string payload) override {
    ++messages;
    bytes += payload.size();
    std::lock_guard lock(out_.mutex);
    out_.queue.emplace_back(wall() + oneWay_, std::move(payload));
    out_.arrived.notify_all();
  }
  Receive receive(std::string& payload, double seconds) override {
    const double until = wall() + seconds;
    std::unique_lock lock(in_.mutex);
    for (;;) {
      const double due = in_.queue.empty() ? until : std::min(until, in_.queue.front().first);
      if (!in_.queue.empty() && in_.queue.front().first <= wall()) {
        payload = std::move(in_.queue.front().second);
        in_.queue.pop_front();
        return Receive::Message;
      }
      if (wall() >= until) return Receive::Timeout;
      in_.arrived.wait_for(lock, std::chrono::duration<double>(std::max(0.0, due - wall())));
    }
  }
  uint64_t messages = 0;
  uint64_t bytes = 0;

 private:
  Wire& in_;
  Wire& out_;
  double oneWay_;
};

struct Side {
  std::vector<double> played;  // wall times the console got each key
  double stoodMs = 0;
  int delayMs = 0;
};

void run(OnlineRole role, WallFrontend& inner, DelayLink& link, double seconds, Side& out) {
  LockstepOptions o;
  o.role = role;
  o.realTime = true;
  o.clockAtStartMicros = 12ll * 3600 * 1000000;
  Console* con = nullptr;
  o.hash = [&con] { return hashState(*con).combined(); };
  LockstepFrontend lockstep(inner, link, o);
  Console console(lockstep);
  con = &console;
  try {
    while (wall() < seconds) {
      if (!console.readKey().empty()) out.played.push_back(wall());
    }
  } catch (const std::exception&) {
  }
  lockstep.finish();
  out.stoodMs = lockstep.stalledMs();
  out.delayMs = lockstep.delayMs();
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (const double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  if (argc == 3 && std::string(argv[1]) == "--seconds") {
    seconds = std::max(4.0, std::min(120.0, std::atof(argv[2])));
  }
  constexpr double kTickMs = 1000 / 18.2065;
  std::printf("online_delay: key press to console, lockstep on the real clock, %.0f s a run\n",
              seconds);
  bool met = true;
  for (const int rtt : {0, 50, 100, 200}) {
    Wire toGuest;
    Wire toHost;
    DelayLink hostLink(toHost, toGuest, rtt / 2000.0);
    DelayLink guestLink(toGuest, toHost, rtt / 2000.0);
    const double begin = wall();
    WallFrontend hostInner(begin + 4.03, true);  // from 4 s on, when the delay has settled
    WallFrontend guestInner(0, false);
    Side host;
    Side guest;
    std::thread g([&] { run(OnlineRole::Guest, guestInner, guestLink, begin + seconds, guest); });
    run(OnlineRole::Host, hostInner, hostLink, begin + seconds, host);
    g.join();
    std::vector<double> own;
    std::vector<double> other;
    for (size_t i = 0; i < hostInner.pressed.size(); ++i) {
      if (i < host.played.size()) own.push_back(1e3 * (host.played[i] - hostInner.pressed[i]));
      if (i < guest.played.size()) other.push_back(1e3 * (guest.played[i] - hostInner.pressed[i]));
    }
    const double worst = own.empty() ? 0 : *std::max_element(own.begin(), own.end());
    const double goal = rtt / 2.0 + kTickMs;
    met = met && !own.empty() && worst <= goal;
    const double minutes = (wall() - begin) / 60;
    // On the wire: each message once to the server (1 byte of envelope, a 6-byte masked
    // WebSocket header) and once from it (2-byte header), both sides' messages.
    const double wire = static_cast<double>(hostLink.bytes + guestLink.bytes) * 2 +
                        static_cast<double>(hostLink.messages + guestLink.messages) * 10;
    std::printf(
        "online_delay: round trip %3d ms: extra key-to-screen delay %.0f ms mean, %.0f ms "
        "worst (goal %.0f ms), the other side's screen %.0f ms; input delay %d ms; "
        "stood %.0f ms; %.0f bytes a minute a game; %zu keys\n",
        rtt, mean(own), worst, goal, mean(other), host.delayMs, host.stoodMs, wire / minutes,
        own.size());
  }
  std::printf("online_delay: the goal of half the round trip plus a tick is %s\n",
              met ? "met by every key" : "NOT met");
  return 0;
}
