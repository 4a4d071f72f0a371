/*
 * Gives OnlineGame its desktop platform: a native connection, waiting, messages and a place for
 * the host's table. begin() settles which server and code are meant, then OnlineGame calls back
 * into the private methods here. A host with no server named gets one run on a second thread,
 * which lasts until the destructor stops it. Failed steps tell the player why themselves and
 * return the status to end with.
 */
#include "app/online_session.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "app/exit_status.h"
#include "console/headless/headless_frontend.h"
#include "server/server.h"

namespace q2 {

namespace {

constexpr uint16_t kDefaultPort = 8023;

// This machine's addresses a friend on the local network can reach.
std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the null test comes before the family is read.
    // Only IPv4 goes on, which is why sizeof(sockaddr_in) fits below.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char host[NI_MAXHOST];
    if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
      continue;
    }
    const std::string h = host;
    // Matches at the start only: loopback addresses are dropped, while one with 127 further along
    // is kept.
    if (h.rfind("127.", 0) != 0) out.push_back(h);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

// Defined here, like the destructor, because the header only declares online::Server and
// unique_ptr needs the whole type to delete it.
OnlineSession::OnlineSession() = default;

OnlineSession::~OnlineSession() {
  // The frontends go first, while the link and any server of our own still stand. Then stop() has
  // to come before join(), which waits for run() to return.
  game_.close();
  if (server_) {
    server_->stop();
    serverThread_.join();
  }
}

void OnlineSession::say(const std::string& text) {
  if (showStatus) showStatus(text);
}

void OnlineSession::delayChanged(int ms) {
  if (showDelay) showDelay(ms);
}

uint32_t OnlineSession::randomSeed() {
  uint32_t seed = 0;
  // On an error getrandom gives -1, which compares as a huge unsigned number and so also differs
  // from 4; the process id then serves as the seed.
  if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint32_t>(getpid());
  return seed;
}

int OnlineSession::begin(const Options& options, const std::string& configuredServer,
                         Frontend& inner, bool realTime, ConsoleOptions& consoleOptions,
                         std::string& scoreFile) {
  // The headless runner's script goes on while the game waits for the other side: the time waited
  // counts on its clock, so that its quit, shots and dumps come at their time.
  if (auto* headless = dynamic_cast<HeadlessFrontend*>(&inner); headless && !stillWaiting) {
    // The start time is captured once, here, so each call passes the whole wait so far: 2.5 s
    // after begin() it passes 2.5, not the time since the last call.
    stillWaiting = [headless, since = std::chrono::steady_clock::now()] {
      return headless->waitBeforeGame(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
    };
  }
  OnlineMeet meet = OnlineMeet::of(options);
  if (meet.server.empty()) meet.server = configuredServer;
  // ADDRESS/CODE names the server with the code.
  if (const size_t slash = meet.code.rfind('/'); !options.host && slash != std::string::npos) {
    // A server given with the code wins over --server and the settings: HOST:8023/ABCD-EFGH splits
    // at the last slash into HOST:8023 and ABCD-EFGH.
    meet.server = meet.code.substr(0, slash);
    meet.code = meet.code.substr(slash + 1);
  }
  return game_.begin(meet, inner, realTime, consoleOptions, scoreFile);
}

int OnlineSession::connectToHost(const std::string& where) {
  ServerAddress address;
  if (where.empty()) {
    // No server named: this game runs one, for the local network.
    online::ServerOptions so;
    so.address = "0.0.0.0";
    so.port = kDefaultPort;
    try {
      server_ = std::make_unique<online::Server>(so);
    } catch (const std::exception&) {
      so.port = 0;  // the usual port is taken (another game?): any free one
      try {
        server_ = std::make_unique<online::Server>(so);
      } catch (const std::exception& e) {
        say(std::string("cannot run a server for the game: ") + e.what());
        return kExitFailed;
      }
    }
    // run() gets its own thread because this one goes on to connect to it as a client. The thread
    // holds a bare pointer, so server_ must stay in place until the join.
    serverThread_ = std::thread([s = server_.get()] { s->run(); });
    address.host = "127.0.0.1";
    // Asked of the server, not taken from the options, where the port may be 0.
    address.port = std::to_string(server_->port());
    const auto here = localAddresses();
    shownAddress_ = (here.empty() ? std::string("127.0.0.1") : here.front()) + ":" + address.port;
    for (const std::string& a : here) {
      std::cerr << "quorv2: serving the game on the local network at " << a << ":" << address.port
                << "\n";
    }
  } else if (!parseServerAddress(where, address)) {
    say("bad server address '" + where + "' (HOST or HOST:PORT)");
    return kExitUsage;
  } else {
    shownAddress_ = serverAddressText(address);
  }
  std::string error;
  if (!link_.connect(address, error)) {
    say(error);
    return kExitFailed;
  }
  return -1;
}

void OnlineSession::showCode(const std::string& shown) {
  // Our own server is shown as ADDRESS/CODE, a named one as CODE --server ADDRESS. endl flushes,
  // so a script reading the output has the code before the wait begins.
  std::cout << "quorv2: join code " << shown << "\n"
            << "quorv2: on the other machine: quorv2 --join "
            << (server_ ? shownAddress_ + "/" + shown : shown + " --server " + shownAddress_)
            << std::endl;
  say("waiting for player 2: code " + shown + " at " + shownAddress_);
}

int OnlineSession::connectTo(const std::string& where, bool watching) {
  if (where.empty()) {
    say(std::string("no server to ") + (watching ? "watch" : "join") +
        " on: give ADDRESS/CODE, --server, or [online] server in the settings");
    return kExitUsage;
  }
  ServerAddress address;
  if (!parseServerAddress(where, address)) {
    say("bad server address '" + where + "' (HOST or HOST:PORT)");
    return kExitUsage;
  }
  std::string error;
  if (!link_.connect(address, error)) {
    say(error);
    return kExitFailed;
  }
  return -1;
}

// The host's table, in a private folder of this run's own: the guest's or watcher's own table
// is never written.
bool OnlineSession::keepHostTable(const LockstepStart& start, std::string& scoreFile) {
  std::string problem;
  // The folder must exist before the write. A start without a table leaves it empty, and scoreFile
  // changes only when both steps worked.
  if (!scratch_.create(ScratchFolder::bases(), problem) ||
      (start.scoreTable && !scratch_.write("SCORE.DAT", *start.scoreTable, problem))) {
    say("cannot keep the host's score table: " + problem);
    return false;
  }
  scoreFile = scratch_.path() + "/SCORE.DAT";
  return true;
}

std::string OnlineSession::figures() const {
  const LockstepFrontend* lockstep = game_.lockstep();
  // Empty for a watcher, who has no lockstep frontend, and before a game has begun.
  if (!lockstep) return "";
  char line[200];
  std::snprintf(line, sizeof line,
                "online: delay %d ms, round trip %.1f ms, stood %.0f ms in %.1f s, "
                "sent %llu bytes, received %llu bytes",
                lockstep->delayMs(), lockstep->roundTripMs(), lockstep->stalledMs(),
                lockstep->now(), static_cast<unsigned long long>(link_.bytesSent()),
                static_cast<unsigned long long>(link_.bytesReceived()));
  return line;
}

int OnlineSession::end(int status) {
  std::string why;
  status = game_.end(status, why);
  if (!why.empty()) std::cerr << "quorv2: " << why << "\n";
  return status;
}

}  // namespace q2
