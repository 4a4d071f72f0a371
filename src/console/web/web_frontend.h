// The browser frontend: the canvas, the page's keyboard events, Web Audio and the page's
// monotonic clock. Its wait gives the browser back its thread (Asyncify) until the deadline or a
// key; the page (web/page.js) owns the DOM and calls in through the functions exported here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/frontend.h"
#include "console/web/web_retell.h"

namespace q2 {

struct WebOptions {
  bool mute = false;
  std::string saveFolder;             // kept by the page: saves take their turn through its lock
  std::vector<Retelling> retellings;  // the window's words the page shows in its own
};

class WebFrontend : public Frontend {
 public:
  explicit WebFrontend(WebOptions options = {});
  ~WebFrontend() override;
  WebFrontend(const WebFrontend&) = delete;
  WebFrontend& operator=(const WebFrontend&) = delete;

  void attach(Console& console) override;
  double now() override;
  double clockAtStart() override { return clockAtStart_; }
  void present(const Frame& frame) override;
  bool wait(double deadline, std::vector<RawKey>& keys) override;
  void playTone(const Tone& tone) override;
  void withdrawTones(double from) override;

  // Stores what changed in the save folder outside a save (none of the game's own writes).
  void flushSaves();
  // Tells the page that the program has ended with `status`.
  static void ended(int status);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  double clockAtStart_ = 0;
};

}  // namespace q2
