#include "app/player_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

namespace q2 {

namespace {

namespace fs = std::filesystem;

// A few lines of folder names; far more than any desktop writes.
constexpr size_t kMaxUserDirsBytes = size_t{64} * 1024;

std::string absoluteFolder(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string home(const EnvLookup& env) {
  const char* h = env("HOME");
  return h && *h ? std::string(h) : std::string(".");
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the fallback under the home folder.
std::string baseFolder(const EnvLookup& env, const char* variable, const char* underHome) {
  if (const char* v = env(variable); v && v[0] == '/') return v;
  return home(env) + "/" + underHome;
}

// XDG_PICTURES_DIR as user-dirs.dirs writes it: XDG_PICTURES_DIR="$HOME/Pictures".
std::string picturesFromUserDirs(const EnvLookup& env) {
  // The desktop's file, read as the game's own are: a FIFO or a huge file there counts as none.
  std::string text;
  std::string problem;
  if (readRegularFile(baseFolder(env, "XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs",
                      kMaxUserDirsBytes, "a user-dirs file", text, problem) != ReadOutcome::Read) {
    return "";
  }
  std::istringstream in(text);
  std::string line;
  std::string found;
  const std::string key = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) continue;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) value = home(env) + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;
  }
  return found;
}

}  // namespace

EnvLookup processEnvironment() {
  return [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    if (!value && std::string_view(name) == "HOME") {
      if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
    }
    return value;
  };
}

std::string dataFolder(const std::string& dataDir, bool headless, const EnvLookup& env) {
  if (!dataDir.empty()) return absoluteFolder(dataDir);
  if (headless) return absoluteFolder(".");
  return absoluteFolder(baseFolder(env, "XDG_DATA_HOME", ".local/share") + "/quorv2");
}

std::string prepareDataFolder(const std::string& folder) {
  std::string problem;
  const bool made = makeFolder(folder, problem);
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return "cannot keep the scores in " + folder + ": a file is in the way of the folder";
  }
  if (!made) return "cannot make the folder " + folder + " for the scores (" + problem + ")";
  // The table is replaced through a new file beside it: the folder itself must take one.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot keep the scores in " + folder + " (" + std::strerror(errno) + ")";
  }
  return "";
}

std::string configFolder(const EnvLookup& env) {
  return absoluteFolder(baseFolder(env, "XDG_CONFIG_HOME", ".config") + "/quorv2");
}

std::string picturesFolder(const std::string& dataFolder, const EnvLookup& env) {
  std::string pictures;
  if (const char* v = env("XDG_PICTURES_DIR"); v && v[0] == '/') {
    pictures = v;
  } else {
    pictures = picturesFromUserDirs(env);
  }
  // A pictures folder set to the home folder itself means "none" to the desktop.
  if (pictures.empty() || absoluteFolder(pictures) == absoluteFolder(home(env))) {
    return dataFolder;
  }
  return absoluteFolder(pictures + "/quorv2");
}

}  // namespace q2
