// A window replay's own folder for the table the replayed game saves, so that watching a game
// never touches the player's files: made anew under a name no one could have guessed, readable
// by its user only, written only by name inside it (never through a link), and removed whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace q2 {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder() { remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Where a user's scratch folders go: $XDG_RUNTIME_DIR, then $TMPDIR, then /tmp.
  static std::vector<std::string> bases();

  // Makes the folder (mode 0700) in the first of `bases` that takes it.
  bool create(const std::vector<std::string>& bases, std::string& problem);
  // A new file `name` in the folder; refused when anything already has that name.
  bool write(const std::string& name, std::string_view bytes, std::string& problem);
  // Removes what is in the folder and the folder; nothing outside it is followed.
  void remove();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int dir_ = -1;
};

}  // namespace q2
