// A desktop build without SDL: the headless runner alone.
#include <iostream>

#include "app/desktop_window.h"

namespace q2 {

std::unique_ptr<DesktopWindow> DesktopWindow::open(const Options&, const EnvLookup&,
                                                   const std::string&, const std::string&) {
  std::cerr << "quorv2: this build has no window; run it with --headless\n";
  return nullptr;
}

}  // namespace q2
