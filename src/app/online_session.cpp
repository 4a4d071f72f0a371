#include "app/online_session.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "console/headless/headless_frontend.h"
#include "console/host_files.h"
#include "console/net/lockstep_messages.h"
#include "console/net/online_start.h"
#include "console/state_hash.h"
#include "server/protocol.h"
#include "server/server.h"

namespace q2 {

namespace {

constexpr int kRefused = 2;
constexpr int kFailed = 1;
constexpr uint16_t kDefaultPort = 8023;
constexpr int kHeadlessMinDelayMs = 200;

// This machine's addresses a friend on the local network can reach.
std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char host[NI_MAXHOST];
    if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
      continue;
    }
    const std::string h = host;
    if (h.rfind("127.", 0) != 0) out.push_back(h);
  }
  freeifaddrs(list);
  return out;
}

uint32_t randomSeed() {
  uint32_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint32_t>(getpid());
  return seed;
}

}  // namespace

OnlineSession::OnlineSession() = default;

OnlineSession::~OnlineSession() {
  lockstep_.reset();
  if (server_) {
    server_->stop();
    serverThread_.join();
  }
}

void OnlineSession::say(const std::string& text) {
  if (status) status(text);
}

int OnlineSession::begin(const Options& options, const std::string& configuredServer,
                         Frontend& inner, bool realTime, ConsoleOptions& consoleOptions,
                         std::string& scoreFile) {
  const std::string server = options.server.empty() ? configuredServer : options.server;
  // The headless runner's script goes on while the game waits for the other side: the time waited
  // counts on its clock, so that its quit, shots and dumps come at their time.
  if (auto* headless = dynamic_cast<HeadlessFrontend*>(&inner); headless && !keepWaiting) {
    keepWaiting = [headless, since = std::chrono::steady_clock::now()] {
      return headless->waitBeforeGame(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
    };
  }
  if (!options.watch.empty()) {
    return watchGame(options, server, inner, realTime, consoleOptions, scoreFile);
  }
  const OnlineRole role = options.host ? OnlineRole::Host : OnlineRole::Guest;
  const int result = role == OnlineRole::Host
                         ? hostGame(options, server, inner, consoleOptions, scoreFile)
                         : joinGame(options, server, consoleOptions, scoreFile);
  if (result >= 0) return result;
  lockstepOptions_.role = role;
  lockstepOptions_.realTime = realTime;
  if (!realTime) lockstepOptions_.minDelayMs = kHeadlessMinDelayMs;
  lockstepOptions_.hash = [this] { return console_ ? hashState(*console_).combined() : 0; };
  lockstepOptions_.status = [this](const std::string& text) { say(text); };
  lockstepOptions_.delayChanged = [this](int ms) {
    if (delayChanged) delayChanged(ms);
  };
  lockstep_ = std::make_unique<LockstepFrontend>(inner, link_, lockstepOptions_);
  lockstep_->filesIn(directoryOf(scoreFile));
  scoreFile = "SCORE.DAT";
  if (delayChanged) delayChanged(lockstep_->delayMs());
  return -1;
}

int OnlineSession::hostGame(const Options& options, const std::string& server, Frontend& inner,
                            ConsoleOptions& consoleOptions, const std::string& scoreFile) {
  ServerAddress address;
  std::string error;
  std::string shownAddress;
  if (server.empty()) {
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
        return kFailed;
      }
    }
    serverThread_ = std::thread([s = server_.get()] { s->run(); });
    address.host = "127.0.0.1";
    address.port = std::to_string(server_->port());
    const auto here = localAddresses();
    shownAddress = (here.empty() ? std::string("127.0.0.1") : here.front()) + ":" + address.port;
    for (const std::string& a : here) {
      std::cerr << "quorv2: serving the game on the local network at " << a << ":" << address.port
                << "\n";
    }
  } else if (!parseServerAddress(server, address)) {
    say("bad server address '" + server + "' (HOST or HOST:PORT)");
    return kRefused;
  } else {
    shownAddress = serverAddressText(address);
  }
  if (!link_.connect(address, error)) {
    say(error);
    return kFailed;
  }
  std::string code;
  if (!link_.host(code, error)) {
    say(error);
    return kFailed;
  }
  const std::string shown = online::displayCode(code);
  std::cout << "quorv2: join code " << shown << "\n"
            << "quorv2: on the other machine: quorv2 --join "
            << (server_ ? shownAddress + "/" + shown : shown + " --server " + shownAddress)
            << std::endl;
  say("waiting for player 2: code " + shown + " at " + shownAddress);
  switch (awaitGuest(link_, keepWaiting, error)) {
    case NetClient::Wait::Paired:
      break;
    case NetClient::Wait::Failed:
      say(error);
      return kFailed;
    case NetClient::Wait::Timeout:
      return 0;  // the player gave up
  }

  const uint32_t seed = options.seed ? *options.seed : randomSeed();
  sendStart(link_, hostStart(seed, inner, options.display, scoreFile), consoleOptions,
            lockstepOptions_);
  say("player 2 is here");
  return -1;
}

int OnlineSession::reach(const std::string& meet, const std::string& server, bool watching,
                         std::string& code) {
  std::string where = server;
  std::string codeText = meet;
  if (const size_t slash = meet.rfind('/'); slash != std::string::npos) {
    where = meet.substr(0, slash);
    codeText = meet.substr(slash + 1);
  }
  code = online::normalizeCode(codeText);
  if (code.empty()) {
    say("'" + codeText + "' is no join code (8 letters and digits, as ABCD-EFGH)");
    return kRefused;
  }
  ServerAddress address;
  if (where.empty()) {
    say(std::string("no server to ") + (watching ? "watch" : "join") +
        " on: give ADDRESS/CODE, --server, or [online] server in the settings");
    return kRefused;
  }
  if (!parseServerAddress(where, address)) {
    say("bad server address '" + where + "' (HOST or HOST:PORT)");
    return kRefused;
  }
  std::string error;
  if (!link_.connect(address, error)) {
    say(error);
    return kFailed;
  }
  return -1;
}

// The host's table, in a private folder of this run's own: the guest's or watcher's own table
// is never written.
bool OnlineSession::keepHostTable(const LockstepStart& start, std::string& scoreFile) {
  std::string problem;
  if (!scratch_.create(ScratchFolder::bases(), problem) ||
      (start.scoreTable && !scratch_.write("SCORE.DAT", *start.scoreTable, problem))) {
    say("cannot keep the host's score table: " + problem);
    return false;
  }
  scoreFile = scratch_.path() + "/SCORE.DAT";
  return true;
}

int OnlineSession::joinGame(const Options& options, const std::string& server,
                            ConsoleOptions& consoleOptions, std::string& scoreFile) {
  std::string code;
  if (const int failed = reach(options.join, server, false, code); failed >= 0) return failed;
  std::string error;
  bool refused = false;
  if (!link_.join(code, error, refused)) {
    say(error);
    return refused ? kRefused : kFailed;
  }
  LockstepStart start;
  if (const int refusal = receiveStart(link_, start, consoleOptions, lockstepOptions_, error);
      refusal >= 0) {
    say(error);
    return refusal;
  }
  if (!keepHostTable(start, scoreFile)) return kFailed;
  say("joined the game of code " + online::displayCode(code));
  return -1;
}

int OnlineSession::watchGame(const Options& options, const std::string& server, Frontend& inner,
                             bool realTime, ConsoleOptions& consoleOptions,
                             std::string& scoreFile) {
  std::string code;
  if (const int failed = reach(options.watch, server, true, code); failed >= 0) return failed;
  std::string error;
  bool refused = false;
  if (!link_.watch(code, error, refused)) {
    say(error);
    return refused ? kRefused : kFailed;
  }
  say("waiting for the game of code " + online::displayCode(code) + " to start");
  LockstepStart start;
  WatchOptions wo;
  if (const int refusal = watchStart(link_, keepWaiting, start, consoleOptions, wo, error);
      refusal >= 0) {
    if (refusal > 0) say(error);
    return refusal;
  }
  if (!keepHostTable(start, scoreFile)) return kFailed;
  wo.realTime = realTime;
  wo.hash = [this] { return console_ ? hashState(*console_).combined() : 0; };
  wo.status = [this](const std::string& text) { say(text); };
  watch_ = std::make_unique<WatchFrontend>(inner, link_, wo);
  watch_->filesIn(directoryOf(scoreFile));
  scoreFile = "SCORE.DAT";
  say("watching the game of code " + online::displayCode(code));
  return -1;
}

std::string OnlineSession::figures() const {
  if (!lockstep_) return "";
  char line[200];
  std::snprintf(line, sizeof line,
                "online: delay %d ms, round trip %.1f ms, stood %.0f ms in %.1f s, "
                "sent %llu bytes, received %llu bytes",
                lockstep_->delayMs(), lockstep_->roundTripMs(), lockstep_->stalledMs(),
                lockstep_->now(), static_cast<unsigned long long>(link_.bytesSent()),
                static_cast<unsigned long long>(link_.bytesReceived()));
  return line;
}

int OnlineSession::end(int status) {
  if (watch_ && watch_->apartAt() >= 0) {
    std::cerr << "quorv2: this game and the watched one went apart at " << watch_->apartAt()
              << " s\n";
    return kOutOfStep;
  }
  if (!lockstep_) return status;
  lockstep_->finish();
  if (lockstep_->outOfStepAt() >= 0) {
    std::cerr << "quorv2: the games went out of step at " << lockstep_->outOfStepAt() << " s\n";
    return kOutOfStep;
  }
  return status;
}

}  // namespace q2
