// The page's client under node (emcc, Asyncify), against the real server: `web_link_check URL`
// hosts a game and waits for its guest; `web_link_check URL CODE` joins it. Each side sends one
// relay and prints the one it receives.
#include <cstdio>
#include <string>

#include "console/net/web_link.h"
int main(int argc, char** argv) {
  q2::WebLink link;
  std::string error;
  if (!link.connect(argv[1], error)) {
    std::printf("connect: %s\n", error.c_str());
    return 1;
  }
  if (argc == 2) {
    std::string code;
    if (!link.host(code, error)) {
      std::printf("host: %s\n", error.c_str());
      return 1;
    }
    std::printf("code %s\n", code.c_str());
    std::fflush(stdout);
    while (link.waitForGuest(0.1, error) == q2::WebLink::Wait::Timeout) {
    }
    link.send("hello from the host page");
  } else {
    bool refused = false;
    if (!link.join(argv[2], error, refused)) {
      std::printf("join: %s (refused %d)\n", error.c_str(), refused);
      return refused ? 2 : 1;
    }
    link.send("hello from the guest page");
  }
  std::string payload;
  const auto r = link.receive(payload, 5);
  std::printf("received %d: %s\n", static_cast<int>(r), payload.c_str());
  return r == q2::NetLink::Receive::Message ? 0 : 1;
}
