/*
 * Turns INI text into a Config and a Config back into INI text, and loads and saves that text. For
 * parsing, one Reader feeds inih a line at a time, checks each line's shape on the way, then gets
 * each name and value back and stores it, so it carries the text position, the line number for
 * warnings and the result. A bad value costs a warning and the parse goes on. The names and words
 * that formatConfig writes must stay ones that Reader::setting accepts, so the two change
 * together.
 */
#include "config.h"

#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "console/host_files.h"
#include "data_folder.h"

namespace q2 {

namespace {

// Both size limits are themselves allowed. A position may be negative, so kMaxPosition bounds it
// in both directions.
constexpr int kMinSize = 64;
constexpr int kMaxSize = 16384;
constexpr int kMaxPosition = 32767;
// Gamepad mapping strings run to a few hundred characters; inih's line buffer must hold one.
constexpr int kMaxLine = 8192;

// The whole string must be the number: from_chars skips no blanks, and the check on ptr refuses a
// tail, so "640px" and "" both fail, as does a number too big for an int. `value` is written only
// on success.
bool parseInt(const std::string& text, int min, int max, int& value) {
  int v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || v < min || v > max) return false;
  value = v;
  return true;
}

// The match is exact, case included, so "True" is refused. `value` is left alone when nothing
// matches.
bool parseBool(const std::string& text, bool& value) {
  for (const char* t : {"true", "yes", "on", "1"}) {
    if (text == t) return value = true, true;
  }
  for (const char* f : {"false", "no", "off", "0"}) {
    if (text == f) return value = false, true;
  }
  return false;
}

const char* boolText(bool b) {
  return b ? "true" : "false";
}

// The first three members are references, so a Reader must not outlive the call that made it.
// parseConfig fills the members by position, so their order matters.
struct Reader {
  const std::string& text;
  const std::string& name;
  std::ostream& warnings;
  Config config;
  size_t pos = 0;
  int line = 0;

  // `line` counts the lines handed to inih so far. It is right for warnings from setting too,
  // because inih calls the handler for a line before it asks for the next.
  void warn(const std::string& message) {
    warnings << "quorv2: " << name << ':' << line << ": " << message << '\n';
  }

  // inih reports only the first line it cannot parse; this sees every line on its way in.
  void checkSyntax(const std::string& raw) {
    const size_t start = raw.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || raw[start] == ';' || raw[start] == '#') return;
    // An inline comment is cut off first, so "foo ; a = b" is judged as "foo" and reported. The
    // search starts at a character that is neither blank nor a semicolon, so the body keeps at
    // least one character and body[0] exists.
    const size_t comment = raw.find(" ;", start);
    std::string body = raw.substr(start, comment == std::string::npos ? comment : comment - start);
    body.erase(body.find_last_not_of(" \t\r\n") + 1);
    if (body[0] == '[') {
      if (body.find(']') == std::string::npos) warn("'" + body + "' is not a [section]; ignored");
    } else if (body.find_first_of("=:") == std::string::npos) {
      warn("'" + body + "' is not a setting (name = value); ignored");
    }
  }

  // Stands in for fgets as inih's line source: one line per call with its newline, then null at
  // the end of the text. For "a=1\nb=2" the first call copies bytes 0 to 3 and the second bytes 4
  // to 6.
  static char* nextLine(char* out, int size, void* user) {
    Reader& r = *static_cast<Reader*>(user);
    if (r.pos >= r.text.size()) return nullptr;
    size_t end = r.text.find('\n', r.pos);
    end = end == std::string::npos ? r.text.size() : end + 1;
    std::string raw = r.text.substr(r.pos, end - r.pos);
    r.pos = end;
    ++r.line;
    // `size` includes the terminating zero, so with a size of 100 the longest line that fits has
    // 99 bytes. A longer one is replaced whole by a blank line, so no piece of it is taken for a
    // setting and checkSyntax adds no second warning.
    if (raw.size() >= static_cast<size_t>(size)) {
      r.warn("line too long; ignored");
      raw = "\n";
    }
    r.checkSyntax(raw);
    std::memcpy(out, raw.c_str(), raw.size() + 1);
    return out;
  }

  // The fallback is stored explicitly because an earlier line may already have set the field:
  // "width = 800" followed by "width = 10" ends at the default, not at 800.
  void setInt(const std::string& key, const std::string& value, int min, int max, int& field,
              int fallback) {
    if (parseInt(value, min, max, field)) return;
    field = fallback;
    warn("bad value '" + value + "' for " + key + " (" + std::to_string(min) + "-" +
         std::to_string(max) + "); using " + std::to_string(fallback));
  }

  void setBool(const std::string& key, const std::string& value, bool& field, bool fallback) {
    if (parseBool(value, field)) return;
    field = fallback;
    warn("bad value '" + value + "' for " + key + " (true or false); using " + boolText(fallback));
  }

  // The field is cleared first, so an empty or bad value also undoes an earlier line. Empty gets
  // no warning because formatConfig writes it for a centred window.
  void setPosition(const std::string& key, const std::string& value, std::optional<int>& field) {
    int v = 0;
    field.reset();
    if (value.empty()) return;
    if (parseInt(value, -kMaxPosition, kMaxPosition, v)) {
      field = v;
      return;
    }
    warn("bad value '" + value + "' for " + key + " (a whole number); the window is centred");
  }

  // A recognised name returns from its branch. Whatever falls through reaches the warning at the
  // end, including a known name in the wrong section, such as volume under [window].
  void setting(const std::string& section, const std::string& key, const std::string& value) {
    Config& c = config;
    // Fallbacks come from a freshly built Config, so the defaults are kept only in the struct's
    // initialisers.
    const Config d;
    if (section == "window") {
      if (key == "width") return setInt(key, value, kMinSize, kMaxSize, c.width, d.width);
      if (key == "height") return setInt(key, value, kMinSize, kMaxSize, c.height, d.height);
      if (key == "x") return setPosition(key, value, c.x);
      if (key == "y") return setPosition(key, value, c.y);
      if (key == "fullscreen") return setBool(key, value, c.fullscreen, d.fullscreen);
      if (key == "pause_when_inactive") {
        return setBool(key, value, c.pauseWhenInactive, d.pauseWhenInactive);
      }
      if (key == "mute_when_inactive") {
        return setBool(key, value, c.muteWhenInactive, d.muteWhenInactive);
      }
      if (key == "scaling") {
        if (value == "sharp" || value == "integer") {
          c.scaling = value == "sharp" ? Scaling::Sharp : Scaling::Integer;
        } else {
          // The warning spells out "sharp", so it has to change if the default does.
          c.scaling = d.scaling;
          warn("bad value '" + value + "' for scaling (sharp or integer); using sharp");
        }
        return;
      }
    } else if (section == "sound") {
      if (key == "volume") return setInt(key, value, 0, 100, c.volume, d.volume);
      if (key == "mute") return setBool(key, value, c.mute, d.mute);
    } else if (section == "online" && key == "server") {
      c.onlineServer = value;
      return;
    } else if (section == "gamepad" && key == "mapping") {
      // An SDL mapping is GUID,name,binding,...; anything with fewer fields cannot be one.
      if (std::count(value.begin(), value.end(), ',') >= 2) {
        // Mapping lines add up, whereas a repeated line for another setting replaces the earlier
        // value.
        c.gamepadMappings.push_back(value);
      } else {
        warn("bad value '" + value + "' for mapping (GUID,name,bindings); ignored");
      }
      return;
    }
    warn("unknown setting '" + key + "' in [" + section + "]; ignored");
  }

  static int handler(void* user, const char* section, const char* key, const char* value) {
    static_cast<Reader*>(user)->setting(section, key, value);
    // inih takes zero for an error, so even a refused value returns 1; its warning is already out.
    return 1;
  }
};

}  // namespace

// The inih options are variables outside the Reader, so they are set on each call before the parse
// starts.
Config parseConfig(const std::string& text, const std::string& name, std::ostream& warnings) {
  ini_allow_multiline = false;  // an indented line is a setting of its own, not a continuation
  ini_use_stack = false;
  ini_initial_alloc = kMaxLine;
  ini_max_line = kMaxLine;
  Reader reader{text, name, warnings, Config{}};
  // The result, which would give the first bad line, is not used because checkSyntax reports such
  // lines itself.
  ini_parse_stream(&Reader::nextLine, &reader, &Reader::handler, &reader);
  return reader.config;
}

Config readConfig(const std::string& path, std::ostream& warnings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Config{};
  std::ostringstream text;
  // An empty file inserts nothing, so the parser gets an empty text and returns the defaults.
  text << in.rdbuf();
  return parseConfig(text.str(), path, warnings);
}

std::string formatConfig(const Config& c) {
  std::ostringstream out;
  out << "# Quorv-2 settings, written when the game ends. Options on the command line win.\n"
         "\n"
         "[window]\n"
         "# the window's size and place when it was last closed (x and y: empty for centred)\n"
      << "width = " << c.width << "\nheight = " << c.height << "\n"
      << "x = " << (c.x ? std::to_string(*c.x) : "") << "\n"
      << "y = " << (c.y ? std::to_string(*c.y) : "") << "\n"
      << "fullscreen = " << boolText(c.fullscreen) << "\n"
      << "# sharp: as large as fits at 4:3; integer: whole multiples only, black borders\n"
      << "scaling = " << (c.scaling == Scaling::Integer ? "integer" : "sharp") << "\n"
      << "# stop the game's clock, and its sound, while another window has the focus\n"
      << "pause_when_inactive = " << boolText(c.pauseWhenInactive) << "\n"
      << "mute_when_inactive = " << boolText(c.muteWhenInactive) << "\n"
      << "\n[sound]\n"
      << "# 0-100\nvolume = " << c.volume << "\nmute = " << boolText(c.mute) << "\n"
      << "\n[gamepad]\n"
      << "# one SDL game controller mapping per line: mapping = GUID,name,a:b0,...\n";
  // One line per entry, in list order, so reading the file back rebuilds the list in the same
  // order.
  for (const std::string& m : c.gamepadMappings) out << "mapping = " << m << "\n";
  out << "\n[online]\n"
      << "# the server online games meet on (HOST:PORT); empty: --host runs one in the game\n"
      << "server = " << c.onlineServer << "\n";
  return out.str();
}

bool writeConfig(const std::string& path, const Config& config, std::string& error) {
  // Only the part before the last slash is created. A bare file name, or a file directly under the
  // root (slash at 0), has no folder to make.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash))) {
    error = "cannot create " + path.substr(0, slash) + " (" + std::strerror(errno) + ")";
    return false;
  }
  std::string problem;
  if (replaceFile(path, formatConfig(config), problem)) return true;
  error = "cannot write " + path + " (" + problem + ")";
  return false;
}

}  // namespace q2
