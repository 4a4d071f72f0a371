// The page's folder as the server serves it: files found from the folder opened at start, only
// below it.
#pragma once

#include <string>
#include <string_view>

namespace q2::online {

class Site {
 public:
  Site() = default;
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Opens `folder` and checks it can be read; throws std::runtime_error when it cannot.
  void open(const std::string& folder);
  // Throws std::runtime_error when the folder cannot be read now (as after a change of user).
  void check() const;
  // A request's path as a file of the site, open for reading, and its name: only below the site
  // folder, only a regular file, "/" and folders meaning their index.html. -1 when there is none.
  int file(std::string_view target, std::string& name) const;

 private:
  std::string folder_;
  // Opened at start: what is served is found from it, not by its name, which the user the
  // server becomes may be unable to walk. -1 when none.
  int dir_ = -1;
};

// The Content-Type of a file by its name.
std::string_view contentType(std::string_view path);

}  // namespace q2::online
