// A private X server (Xvfb) for the window's tests: it picks a free display itself and names it
// once it accepts clients, so tests running side by side never race for a display number.
#pragma once

#include <sys/types.h>

#include <string>

namespace q2::test {

class VirtualDisplay {
 public:
  // `screen` as Xvfb takes it, e.g. "1024x768x24". display() is empty when Xvfb did not start.
  explicit VirtualDisplay(const std::string& screen);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace q2::test
