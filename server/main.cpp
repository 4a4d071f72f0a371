// quorv2-server: pairs games by code, relays their messages, serves the page's folder.
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "server.h"

namespace {

// The exit status for a command line that cannot be used; failures once the options are read
// return 1 instead.
constexpr int kUsage = 2;

const char* kHelp =
    "Usage: quorv2-server [--listen ADDRESS] [--port N] [--site FOLDER] [--user NAME]\n"
    "Pairs the games of Quorv-2 by their join codes, relays their messages, and serves the\n"
    "page in FOLDER over HTTP on the same port. Writes no file.\n"
    "\n"
    "  --listen ADDRESS  the address to listen on (default 127.0.0.1; 0.0.0.0 for all)\n"
    "  --port N          the TCP port (default 8023; 0 picks a free one)\n"
    "  --site FOLDER     the folder whose files are served (default: none)\n"
    "  --user NAME       started as root: the user to run as (default nobody)\n";

// Started as root (to take a low port, or by hand), it runs as an unprivileged user from the
// moment it listens: it needs nothing of root's.
bool dropPrivileges(const std::string& user) {
  // Without root there is nothing to drop, so the user name is not even looked up. As root, an
  // unknown name or one with uid 0 is refused.
  if (geteuid() != 0) return true;
  const passwd* pw = getpwnam(user.c_str());
  if (!pw || pw->pw_uid == 0) return false;
  // The order matters: setgroups and setgid need root's rights, so they come before setuid gives
  // those up. The last call must fail, which proves that root cannot be taken back.
  return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0 &&
         setuid(0) != 0;
}

std::string runningAs() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

}  // namespace

int main(int argc, char** argv) {
  q2::online::ServerOptions options;
  std::string user = "nobody";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--listen" && value(v)) {
      options.address = v;
    } else if (arg == "--port" && value(v)) {
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || port < 0 || port > 65535) {
        std::cerr << "quorv2-server: bad port '" << v << "'\n";
        return kUsage;
      }
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--site" && value(v)) {
      options.site = v;
    } else if (arg == "--user" && value(v)) {
      user = v;
    } else {
      std::cerr << "quorv2-server: bad argument '" << arg << "'\nTry 'quorv2-server --help'.\n";
      return kUsage;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Two connections a game: as many open files as the system lets this process have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    q2::online::Server server(options);
    if (!dropPrivileges(user)) {
      std::cerr << "quorv2-server: cannot run as the user '" << user << "'\n";
      return 1;
    }
    try {
      server.checkSite();
    } catch (const std::exception& e) {
      std::cerr << "quorv2-server: " << e.what() << " (running as '" << runningAs() << "')\n";
      return 1;
    }
    std::cout << "quorv2-server: listening on http://" << options.address << ":" << server.port()
              << "/" << std::endl;
    // SIGINT and SIGTERM end it cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&set, &sig);
      server.stop();
    });
    server.run();
    // Wakes the waiter's sigwait: the signal is blocked, so it ends nothing.
    pthread_kill(waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    waiter.join();
  } catch (const std::exception& e) {
    std::cerr << "quorv2-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
