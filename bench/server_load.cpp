// The server under load, on loopback only: GAMES games of two players each send a message twice
// a clock tick (as the lockstep does) for SECONDS, through one quorv2-server process. Every message
// must arrive, in order; the server's memory and processor time are measured from /proc.
//   server_load [--games N] [--seconds S] [--server PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
// Before Boost's headers: its awaitable.hpp uses std::exchange without including <utility>.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/protocol.h"
#include "support/ws_client.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace q2::online;
using Clock = std::chrono::steady_clock;

// As often as a game sends its promises: twice a clock tick.
constexpr auto kTick = std::chrono::milliseconds(27);
// Marks the last relay a player sends; ordinary messages count up from 0, so none gets near this
// value in a run.
constexpr uint64_t kEnd = ~0ull;

// One instance is shared by reference among the peers. It needs no lock because their handlers run
// only inside main's run_for calls, on one thread. The fields paired and finished count players,
// so a whole run reaches 2 * games in both.
struct Totals {
  int paired = 0;
  int finished = 0;
  int failed = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t lost = 0;
  bool sending = true;
};

// The payload is the sequence number, then the count, 8 bytes each in this machine's byte order.
// That is enough because both players live in this process. The count matters only when seq is
// kEnd; ordinary messages carry 0 there.
std::string relayOf(uint64_t seq, uint64_t count) {
  Message m = messageOf(Type::Relay);
  m.payload.resize(16);
  std::memcpy(m.payload.data(), &seq, 8);
  std::memcpy(m.payload.data() + 8, &count, 8);
  return encodeMessage(m);
}

// One player's connection: connect, say hello, then read in a loop, with the ticking started by
// the Paired message. Each pending operation's handler holds a shared_ptr to the peer, so the
// object outlives whatever is still in flight. For the same reason a Peer must be owned by a
// shared_ptr before start is called.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  Peer(net::io_context& ioc, tcp::endpoint at, Totals& totals)
      : ws_(ioc), timer_(ioc), at_(std::move(at)), totals_(totals) {}

  std::function<void(const std::string&)> onCode;  // the host's code, for its guest

  // An empty code makes this player the host; any other code joins the game that bears it.
  void start(std::string code) {
    code_ = std::move(code);
    ws_.asyncConnect(at_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail();
      Message hello = messageOf(self->code_.empty() ? Type::Host : Type::Join);
      hello.version = kProtocolVersion;
      hello.code = self->code_;
      self->write(encodeMessage(hello));
      self->read();
    });
  }

  // Sends the end marker with the number of messages sent, which lets the other side notice losses
  // at the very tail that no later sequence number would reveal. The peer keeps reading
  // afterwards, until the other side's marker arrives.
  void finish() {
    if (!paired_ || failed_) return;
    timer_.cancel();
    write(relayOf(kEnd, sent_));
  }

 private:
  // Counts a peer once, however many handlers report trouble: closing the socket makes a pending
  // read end in an error, which leads back here and stops at the guard.
  void fail() {
    if (failed_) return;
    failed_ = true;
    ++totals_.failed;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_.stream()).socket().close(ignored);
  }

  void read() {
    ws_.asyncNext([self = shared_from_this()](beast::error_code ec, const std::string& bytes) {
      if (ec) {
        if (!self->done_) self->fail();
        return;
      }
      Message m;
      if (!parseMessage(bytes, m)) return self->fail();
      self->onMessage(m);
      if (!self->done_) self->read();
    });
  }

  void onMessage(const Message& m) {
    if (m.type == Type::Code) {
      if (onCode) onCode(m.code);
    } else if (m.type == Type::Paired) {
      paired_ = true;
      ++totals_.paired;
      // Each side's ticks at a phase of its own, as two machines' clocks.
      timer_.expires_after(std::chrono::milliseconds(std::rand() % 27));
      tick();
    } else if (m.type == Type::Relay && m.payload.size() == 16) {
      uint64_t seq = 0;
      uint64_t count = 0;
      std::memcpy(&seq, m.payload.data(), 8);
      std::memcpy(&count, m.payload.data() + 8, 8);
      if (seq == kEnd) {
        // The sender's total should equal the next number expected. With a count of 100 and
        // expected_ at 98, the last two are lost; a count below expected_ adds 1.
        if (count != expected_) totals_.lost += count > expected_ ? count - expected_ : 1;
        done_ = true;
        ++totals_.finished;
        ws_.stream().async_close(websocket::close_code::normal,
                                 [self = shared_from_this()](beast::error_code) {});
        return;
      }
      ++totals_.received;
      // A gap adds its width: expecting 5 and getting 8 adds 3, and 9 is expected next. A repeated
      // or late number adds 1 and moves expected_ back to just after it.
      if (seq != expected_) totals_.lost += seq > expected_ ? seq - expected_ : 1;
      expected_ = seq + 1;
    } else {
      fail();
    }
  }

  void tick() {
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling the timer cannot recall a wait that has already completed, so the sending flag
      // is checked too; otherwise a message could follow the end marker.
      if (ec || self->failed_ || !self->totals_.sending) return;
      self->write(relayOf(self->sent_++, 0));
      ++self->totals_.sent;
      // Counting from the previous expiry, not from now, keeps the average rate when a handler
      // runs late: the overdue ticks follow at once.
      self->timer_.expires_at(self->timer_.expiry() + kTick);
      self->tick();
    });
  }

  void write(std::string bytes) {
    ws_.queue(std::move(bytes), [self = shared_from_this()](beast::error_code) { self->fail(); });
  }

  q2::test::WsClient ws_;
  net::steady_timer timer_;
  tcp::endpoint at_;
  Totals& totals_;
  std::string code_;
  bool paired_ = false;
  bool failed_ = false;
  bool done_ = false;
  uint64_t sent_ = 0;
  uint64_t expected_ = 0;
};

struct ProcessFigures {
  long rssKb = 0;
  double cpuSeconds = 0;
};

// Reads resident memory and the processor time used so far, which is a running total; a rate needs
// the difference of two calls. Without a VmRSS line the memory stays 0.
ProcessFigures figuresOf(pid_t pid) {
  ProcessFigures f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::stol(line.substr(6));
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The second field is the command name in parentheses and may itself hold spaces or parentheses,
  // so fields are counted from the last one. Skipping ") " lands on field 3.
  const auto close = text.rfind(')');
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 at 100 ticks a second
  // make 3 s.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  f.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return f;
}

}  // namespace

// A failed run may end on an uncaught exception: it is reported, and the bench fails.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int games = 500;
  double seconds = 60;
  std::string serverPath = Q2_SERVER_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--games")
      games = std::max(1, std::min(5000, std::atoi(argv[i + 1])));
    else if (a == "--seconds")
      seconds = std::max(1.0, std::min(600.0, std::atof(argv[i + 1])));
    else if (a == "--server")
      serverPath = argv[i + 1];
  }
  // Raised before the fork so that the server inherits the limit as well. This process needs a
  // socket for each player, plus some to spare: at a limit of 1024, 500 games would need 1064, so
  // the run drops to 480.
  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  nofile.rlim_cur = nofile.rlim_max;
  setrlimit(RLIMIT_NOFILE, &nofile);
  if (nofile.rlim_cur < static_cast<rlim_t>(2 * games + 64)) {
    std::cerr << "server_load: only " << nofile.rlim_cur << " files may be open; fewer games\n";
    games = static_cast<int>((nofile.rlim_cur - 64) / 2);
  }

  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(serverPath.c_str(), serverPath.c_str(), "--listen", "127.0.0.1", "--port", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy of the write end left open, fgets would wait forever if the server exited
  // without printing a line.
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  char line[200] = {0};
  unsigned port = 0;
  // Port 0 lets the system choose a free port, so the server's first line is the only way to learn
  // it. Reading it also holds the bench back until the server reports that it is listening.
  if (!fgets(line, sizeof line, from) ||
      std::sscanf(line, "quorv2-server: listening on http://127.0.0.1:%u/", &port) != 1) {
    std::cerr << "server_load: the server did not start (" << serverPath << ")\n";
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 1;
  }
  // Taken before any player connects, as the baseline for memory per game.
  const ProcessFigures idle = figuresOf(server);

  net::io_context ioc;
  Totals totals;
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port));
  std::vector<std::shared_ptr<Peer>> peers;
  // Games arrive a few at a time, as players do.
  net::steady_timer arrivals(ioc);
  int started = 0;
  // Starts up to 25 games, then sets the timer to call itself again: 500 games take 20 batches,
  // about 0.4 s. Only hosts connect here; each guest waits for its host's code.
  std::function<void()> arrive = [&] {
    for (int i = 0; i < 25 && started < games; ++i, ++started) {
      auto host = std::make_shared<Peer>(ioc, at, totals);
      auto guest = std::make_shared<Peer>(ioc, at, totals);
      host->onCode = [guest](const std::string& code) { guest->start(code); };
      peers.push_back(host);
      peers.push_back(guest);
      host->start("");
    }
    if (started < games) {
      arrivals.expires_after(std::chrono::milliseconds(20));
      arrivals.async_wait([&](beast::error_code) { arrive(); });
    }
  };
  arrive();

  // Measured from the moment every game plays until the end of the run.
  const auto begun = Clock::now();
  // One deadline bounds both the pairing and the final drain. Pairing that takes 5 s leaves 55 s
  // for the end markers to arrive.
  const auto deadline = begun + std::chrono::duration<double>(seconds + 60);
  while (totals.paired < 2 * games && totals.failed == 0 && Clock::now() < deadline) {
    ioc.run_for(std::chrono::milliseconds(50));
  }
  const auto steady = Clock::now();
  const ProcessFigures atStart = figuresOf(server);
  ProcessFigures peak = atStart;
  const auto stopAt = steady + std::chrono::duration<double>(seconds);
  while (Clock::now() < stopAt && totals.failed == 0) {
    ioc.run_for(std::chrono::milliseconds(200));
    const ProcessFigures now = figuresOf(server);
    // Memory is sampled about every 200 ms, so a shorter spike can go unseen.
    peak.rssKb = std::max(peak.rssKb, now.rssKb);
  }
  const ProcessFigures atEnd = figuresOf(server);
  const double measured = std::chrono::duration<double>(Clock::now() - steady).count();
  // Must come before the finish calls, so that no tick sends anything after its peer's end marker.
  totals.sending = false;
  for (auto& p : peers) p->finish();
  while (totals.finished < 2 * games && totals.failed == 0 && Clock::now() < deadline) {
    ioc.run_for(std::chrono::milliseconds(50));
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  // Processor seconds per second of wall time: 3 s used over 60 s is 0.05, or 5% of a core, which
  // for 500 games gives an estimate of 10,000 games per core.
  const double core = (atEnd.cpuSeconds - atStart.cpuSeconds) / measured;
  const double perGameKb = static_cast<double>(peak.rssKb - idle.rssKb) / games;
  std::printf(
      "server_load: %d games (%d players), %.0f s: %llu messages sent, %llu relayed, "
      "%llu lost, %d connections failed, %d games ended whole\n",
      games, 2 * games, measured, static_cast<unsigned long long>(totals.sent),
      static_cast<unsigned long long>(totals.received),
      static_cast<unsigned long long>(totals.lost), totals.failed, totals.finished / 2);
  std::printf(
      "server_load: server processor %.1f%% of one core (%.0f messages a second), "
      "so about %.0f games per core; memory %ld KB idle, %ld KB with the games: "
      "%.1f KB per game\n",
      100 * core, static_cast<double>(totals.received) / measured, core > 0 ? games / core : 0.0,
      idle.rssKb, peak.rssKb, perGameKb);
  // End markers are in neither sent nor received, so the two must match exactly. A run cut short
  // by the deadline fails here on the paired or finished count.
  const bool whole = totals.paired == 2 * games && totals.failed == 0 && totals.lost == 0 &&
                     totals.finished == 2 * games && totals.received == totals.sent;
  if (!whole) std::printf("server_load: FAILED: a game lost messages or connections\n");
  return whole ? 0 : 1;
}
