/*
 * Turns INI text into a Config, and puts changed values back into that text without disturbing the
 * rest. A Reader feeds the text to inih line by line and notes where each setting and section
 * stood and whether its value was taken. Reading a file needs only the resulting Config; updating
 * one parses the old text again and uses those line numbers to edit, or insert after, the right
 * lines. Writing therefore depends on reading: a file that exists but cannot be read is refused,
 * never replaced, and a new file is formatted from scratch.
 */
#include "app/settings_file.h"

#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "app/player_folders.h"
#include "console/host_files.h"

namespace q2 {

namespace {

// The limit for x and y in either direction, since a frame's corner can lie left of or above the
// origin. A position outside it is refused like any other bad value.
constexpr int kMaxPosition = 32767;
// Gamepad mapping strings run to a few hundred characters; inih's line buffer must hold one.
constexpr int kMaxLine = 8192;
// Far more than any settings file needs, little enough to read at every start.
constexpr size_t kMaxFileBytes = 1 << 20;

// Tells whether a whole, well-formed UTF-8 character starts at `i`, which must be inside the text.
// `length` means something only when the result is true. Lead bytes 0x80 to 0xC1 give length 0:
// they are continuation bytes or could only start an overlong form.
bool validUtf8At(const std::string& text, size_t i, size_t& length) {
  const auto b = static_cast<unsigned char>(text[i]);
  length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (length == 0 || b > 0xF4 || i + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
  }
  // Reading the second byte needs no check here, because length is at least 2 and was tested
  // against the text's size. The pairs below refuse overlong forms (E0, F0), surrogates (ED) and
  // code points above U+10FFFF (F4).
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) ||
      (b == 0xF4 && b1 >= 0x90)) {
    return false;
  }
  return !(b == 0xC2 && b1 < 0xA0);  // the C1 controls, which some terminals obey
}

// Text from the file as a message can show it: control bytes, broken UTF-8 and backslashes
// escaped, so that nothing in the file reaches the terminal as a command.
std::string quoted(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && validUtf8At(text, i, length)) {
      out.append(text, i, length);
      // The loop's own ++i steps over the last byte of the character.
      i += length - 1;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      // Room for the backslash, the x, two hex digits and the terminating NUL: byte 7 becomes
      // \x07.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

// Takes the text only if all of it is a number in range: "12px", "+5", an empty text and a number
// too large for an int all fail. `value` is left untouched on failure, so callers choose the
// fallback.
bool parseInt(const std::string& text, int min, int max, int& value) {
  int v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || v < min || v > max) return false;
  value = v;
  return true;
}

// The words must match exactly, in lower case: "True" is refused. Like parseInt, it leaves `value`
// alone on failure.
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

// A line that set one of the settings: where it is, and whether its value was taken.
struct SettingLine {
  int line = 0;  // from 1
  std::string section;
  std::string key;
  bool understood = false;
};

// The state of one parse. It keeps references to the text, the name and the stream, so all three
// must outlive it. `line` is the number of the line last handed to inih, from 1, and both the
// warnings and the recorded settings rely on it.
struct Reader {
  Reader(const std::string& t, const std::string& n, std::ostream& w)
      : text(t), name(n), warnings(w) {}

  const std::string& text;
  const std::string& name;
  std::ostream& warnings;
  Config config;
  size_t pos = 0;
  int line = 0;
  std::vector<SettingLine> settings;
  std::vector<std::pair<int, std::string>> sections;  // each [section] line
  // Whether the current setting's value was taken.
  bool understood = true;

  // Besides reporting, this marks the current setting as not taken. A syntax warning clears the
  // flag too, but handler sets it again before the next setting is judged.
  void warn(const std::string& message) {
    warnings << "quorv2: " << quoted(name) << ':' << line << ": " << message << '\n';
    understood = false;
  }

  // inih reports only the first line it cannot parse; this sees every line on its way in.
  void checkSyntax(const std::string& raw) {
    const size_t start = raw.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || raw[start] == ';' || raw[start] == '#') return;
    // Cuts off an inline comment first, so that a '=' or ']' inside it does not make a bad line
    // look good. The body cannot end up empty, as the line's first character is neither blank nor
    // ';'.
    const size_t comment = raw.find(" ;", start);
    std::string body = raw.substr(start, comment == std::string::npos ? comment : comment - start);
    body.erase(body.find_last_not_of(" \t\r\n") + 1);
    if (body[0] == '[') {
      if (body.find(']') == std::string::npos) {
        warn("'" + quoted(body) + "' is not a [section]; ignored");
      } else {
        // Headers are kept because a section without settings leaves no other trace, and
        // updateConfigText must still find it.
        sections.emplace_back(line, body.substr(1, body.find(']') - 1));
      }
    } else if (body.find_first_of("=:") == std::string::npos) {
      warn("'" + quoted(body) + "' is not a setting (name = value); ignored");
    }
  }

  // Stands in for fgets: copies the next line with its line end into `out`, which holds `size`
  // bytes, and returns null at the end of the text. A line that cannot be used is passed on as an
  // empty one, after its warning.
  static char* nextLine(char* out, int size, void* user) {
    Reader& r = *static_cast<Reader*>(user);
    if (r.pos >= r.text.size()) return nullptr;
    size_t end = r.text.find('\n', r.pos);
    end = end == std::string::npos ? r.text.size() : end + 1;
    std::string raw = r.text.substr(r.pos, end - r.pos);
    r.pos = end;
    ++r.line;
    // A line of exactly `size` bytes is already too long, because the terminating NUL needs one
    // more.
    if (raw.size() >= static_cast<size_t>(size)) {
      r.warn("line too long; ignored");
      raw = "\n";
    } else if (const size_t nul = raw.find('\0'); nul != std::string::npos) {
      // inih would see the line end at the NUL and take what comes before it.
      std::string shown = raw.substr(0, raw.find_last_not_of("\r\n") + 1);
      r.warn("a NUL byte in '" + quoted(shown) + "' (at byte " + std::to_string(nul + 1) +
             "); ignored");
      raw = "\n";
    }
    r.checkSyntax(raw);
    // The line holds no NUL by now, so size() + 1 copies all of it with its terminator.
    std::memcpy(out, raw.c_str(), raw.size() + 1);
    return out;
  }

  // A bad value sets the fallback even if an earlier line gave a good one: "volume = 30" followed
  // by "volume = 150" ends as 100, with a warning for the second.
  void setInt(const std::string& key, const std::string& value, int min, int max, int& field,
              int fallback) {
    if (parseInt(value, min, max, field)) return;
    field = fallback;
    warn("bad value '" + quoted(value) + "' for " + key + " (" + std::to_string(min) + "-" +
         std::to_string(max) + "); using " + std::to_string(fallback));
  }

  void setBool(const std::string& key, const std::string& value, bool& field, bool fallback) {
    if (parseBool(value, field)) return;
    field = fallback;
    warn("bad value '" + quoted(value) + "' for " + key + " (true or false); using " +
         boolText(fallback));
  }

  void setPosition(const std::string& key, const std::string& value, std::optional<int>& field) {
    int v = 0;
    // Cleared first, so that an empty or bad line also undoes an earlier one. An empty value is
    // the normal way to say centred, so it brings no warning and counts as understood.
    field.reset();
    if (value.empty()) return;
    if (parseInt(value, -kMaxPosition, kMaxPosition, v)) {
      field = v;
      return;
    }
    warn("bad value '" + quoted(value) + "' for " + key +
         " (a whole number); the window is centred");
  }

  // Names are matched exactly, and a repeated setting overrides the one before it, except for
  // mapping, whose lines add up. A known section with an unknown key falls through to the warning
  // at the end.
  void setting(const std::string& section, const std::string& key, const std::string& value) {
    Config& c = config;
    // A fresh Config supplies the fallbacks, so the defaults are stated only in the struct.
    const Config d;
    if (section == "window") {
      if (key == "width" || key == "height") {
        int& field = key == "width" ? c.width : c.height;
        return setInt(key, value, kMinWindowSize, kMaxWindowSize, field,
                      key == "width" ? d.width : d.height);
      }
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
          c.scaling = d.scaling;
          warn("bad value '" + quoted(value) + "' for scaling (sharp or integer); using sharp");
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
        c.gamepadMappings.push_back(value);
      } else {
        warn("bad value '" + quoted(value) + "' for mapping (GUID,name,bindings); ignored");
      }
      return;
    }
    warn("unknown setting '" + quoted(key) + "' in [" + quoted(section) + "]; ignored");
  }

  // Called by inih for each setting it finds. Lines whose value was refused or whose name is
  // unknown are recorded too, since an update needs their places. The result is 1 even then,
  // because inih takes 0 as an error.
  static int handler(void* user, const char* section, const char* key, const char* value) {
    Reader& r = *static_cast<Reader*>(user);
    r.understood = true;
    r.setting(section, key, value);
    r.settings.push_back(SettingLine{r.line, section, key, r.understood});
    return 1;
  }

  void parse() {
    ini_allow_multiline = false;  // an indented line is a setting of its own, not a continuation
    ini_use_stack = false;
    ini_initial_alloc = kMaxLine;
    ini_max_line = kMaxLine;
    // inih hands over a setting before it asks for the next line, so `line` still names the
    // setting's own line inside handler.
    ini_parse_stream(&Reader::nextLine, this, &Reader::handler, this);
  }
};

// The lines of a text, each with its own line end.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where a setting line's value is, as inih reads it: after the first '=' or ':', up to an inline
// comment (a ';' after a blank) or the line's end, without the blanks around it.
void valueSpan(const std::string& line, size_t& begin, size_t& end) {
  // The line must contain a delimiter, as one that inih took for a setting does. In "x = 5 ; left"
  // the delimiter is at 2, the comment cuts the end to 6, and trimming leaves 4 to 5, the "5".
  const size_t delimiter = line.find_first_of("=:");
  size_t stop = line.find_last_not_of("\r\n");
  stop = stop == std::string::npos ? 0 : stop + 1;
  end = stop;
  // Starts two past the delimiter because a ';' right after it has no blank before it and belongs
  // to the value: "key=;v" has the value ";v".
  for (size_t i = delimiter + 2; i < stop; ++i) {
    if (line[i] == ';' && blank(line[i - 1])) {
      end = i;
      break;
    }
  }
  begin = delimiter + 1;
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
}

struct OwnedValue {
  const char* section;
  const char* key;
  std::string text;
  bool same;  // the file already says this
};

// Only a file that is not there counts as no file: one behind a folder that cannot be searched
// is there for all the player knows, and one behind a file in the way of its folder can never be
// kept.
bool missing(ReadOutcome read, const std::string& path) {
  return read == ReadOutcome::Absent && !folderBlocked(path);
}

// Writes an unset position as nothing, which setPosition reads back as unset.
std::string positionText(const std::optional<int>& p) {
  return p ? std::to_string(*p) : std::string();
}

}  // namespace

Config parseConfig(const std::string& text, const std::string& name, std::ostream& warnings) {
  Reader reader(text, name, warnings);
  reader.parse();
  return reader.config;
}

ConfigRead readConfig(const std::string& path, std::ostream& warnings) {
  ConfigRead result;
  std::string text;
  std::string problem;
  const ReadOutcome read = readRegularFile(path, kMaxFileBytes, "a settings file", text, problem);
  if (read == ReadOutcome::Read) {
    // Bad lines inside a readable file cost only their own values; the file stays usable and may
    // be updated later.
    result.config = parseConfig(text, path, warnings);
  } else if (!missing(read, path)) {
    warnings << "quorv2: cannot read the settings in " << quoted(path) << " (" << quoted(problem)
             << "); using the defaults, and the file is left as it is\n";
    result.usable = false;
  }
  return result;
}

// Section names, keys and value words must stay those that Reader::setting accepts, or the next
// start would warn about the game's own file.
std::string formatConfig(const Config& c) {
  std::ostringstream out;
  out << "# Quorv-2 settings. The game updates the window's size and place, fullscreen, volume\n"
         "# and mute when it ends, and leaves the rest of this file as it is. Options on the\n"
         "# command line win, and are not kept here.\n"
         "\n"
         "[window]\n"
         "# the inside's size and the frame's top-left corner when the window was last closed\n"
         "# (x and y: empty for centred)\n"
      << "width = " << c.width << "\nheight = " << c.height << "\n"
      << "x = " << positionText(c.x) << "\n"
      << "y = " << positionText(c.y) << "\n"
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
  // One line for each mapping, because reading collects repeated lines in order.
  for (const std::string& m : c.gamepadMappings) out << "mapping = " << m << "\n";
  out << "\n[online]\n"
      << "# the server online games meet on (HOST:PORT); empty: --host runs one in the game\n"
      << "server = " << c.onlineServer << "\n";
  return out.str();
}

std::string updateConfigText(const std::string& text, const Config& config) {
  // The warnings of this second parse are thrown away; only the values and the line numbers are
  // wanted.
  std::ostringstream quiet;
  const std::string name;
  Reader reader(text, name, quiet);
  reader.parse();
  const Config& now = reader.config;
  // `same` compares with what the file amounts to, defaults included. A file without a volume line
  // already means 100, so keeping 100 adds no line, while keeping 40 does.
  const OwnedValue owned[] = {
      {"window", "width", std::to_string(config.width), now.width == config.width},
      {"window", "height", std::to_string(config.height), now.height == config.height},
      {"window", "x", positionText(config.x), now.x == config.x},
      {"window", "y", positionText(config.y), now.y == config.y},
      {"window", "fullscreen", boolText(config.fullscreen), now.fullscreen == config.fullscreen},
      {"sound", "volume", std::to_string(config.volume), now.volume == config.volume},
      {"sound", "mute", boolText(config.mute), now.mute == config.mute},
  };

  std::vector<std::string> lines = splitLines(text);
  // New lines follow the first line's ending, so a CRLF file stays one; an empty text gets plain
  // newlines.
  const std::string eol = !lines.empty() && lines[0].size() >= 2 &&
                                  lines[0].compare(lines[0].size() - 2, 2, "\r\n") == 0
                              ? "\r\n"
                              : "\n";
  // Indexed by line number from 1, hence the extra element. Insertions are held back here so that
  // the recorded line numbers stay right while the values are worked through.
  std::vector<std::vector<std::string>> after(lines.size() + 1);  // new lines after line i
  std::vector<std::string> newSections;                           // in order, for the file's end
  std::vector<std::vector<std::string>> newSectionLines;
  for (const OwnedValue& v : owned) {
    if (v.same) continue;
    const std::string newLine = std::string(v.key) + " = " + v.text + eol;
    const SettingLine* last = nullptr;
    int lastInSection = 0;  // the last line of any setting in the section, else its header
    for (const SettingLine& s : reader.settings) {
      if (s.section != v.section) continue;
      lastInSection = std::max(lastInSection, s.line);
      // The last match is kept because the last one read is the one in force; editing an earlier
      // duplicate would change nothing.
      if (s.key == v.key) last = &s;
    }
    if (last && last->understood) {
      std::string& line = lines[static_cast<size_t>(last->line - 1)];
      size_t begin = 0;
      size_t end = 0;
      valueSpan(line, begin, end);
      std::string value = v.text;
      // An empty value needs its own spacing: "x =" becomes "x = 120", and "x = ;left" becomes "x
      // = 120 ;left". Without the added blank the ';' would be read as part of the number.
      if (begin == end && !value.empty()) {
        if (!blank(line[begin - 1])) value = " " + value;
        if (line[begin] == ';') value += ' ';  // the comment stays one
      }
      if (value.empty()) {
        while (blank(line[begin - 1])) --begin;  // "x = 5 ; left" becomes "x = ; left"
      }
      line.replace(begin, end - begin, value);
      continue;
    }
    // On the next update the added line is the last match and is understood, so it is changed in
    // place and no more lines pile up.
    if (last) {  // the player's line stays; the value read after it wins
      after[static_cast<size_t>(last->line)].push_back(newLine);
      continue;
    }
    // No setting was found in the section, so its header is the place to insert after; of several
    // such headers the last is used.
    if (lastInSection == 0) {
      for (const auto& [sectionLine, section] : reader.sections) {
        if (section == v.section) lastInSection = sectionLine;
      }
    }
    if (lastInSection > 0) {
      after[static_cast<size_t>(lastInSection)].push_back(newLine);
      continue;
    }
    // Values of the same missing section share one header, so a new width and height both go under
    // a single [window].
    const auto known = std::find(newSections.begin(), newSections.end(), v.section);
    if (known == newSections.end()) {
      newSections.emplace_back(v.section);
      newSectionLines.push_back({newLine});
    } else {
      newSectionLines[static_cast<size_t>(known - newSections.begin())].push_back(newLine);
    }
  }

  std::string out;
  for (size_t i = 0; i <= lines.size(); ++i) {
    if (i > 0) {
      out += lines[i - 1];
      // A last line without a line end gets one first, or the new setting would run on from it.
      if (!after[i].empty() && (out.empty() || out.back() != '\n')) out += eol;
    }
    for (const std::string& l : after[i]) out += l;
  }
  for (size_t k = 0; k < newSections.size(); ++k) {
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!out.empty()) out += eol;
    out += "[" + newSections[k] + "]" + eol;
    for (const std::string& l : newSectionLines[k]) out += l;
  }
  return out;
}

bool writeConfig(const std::string& path, const Config& config, std::string& error) {
  std::string old;
  std::string problem;
  const ReadOutcome read = readRegularFile(path, kMaxFileBytes, "a settings file", old, problem);
  const bool exists = !missing(read, path);
  // Stops before anything is written, as the player's settings in there could not be carried over.
  if (exists && read != ReadOutcome::Read) {
    error = "cannot update " + quoted(path) + " (" + quoted(problem) + ")";
    return false;
  }
  const std::string text = exists ? updateConfigText(old, config) : formatConfig(config);
  // An unchanged text counts as success without touching the file.
  if (exists && text == old) return true;
  const std::string folder = directoryOf(path);
  // Only a new file can need its folder made; an existing one was just read from there.
  if (!exists && !makeFolder(folder)) {
    error = "cannot create " + quoted(folder) + " (" + std::strerror(errno) + ")";
    return false;
  }
  if (replaceFile(path, text, problem)) return true;
  error = "cannot write " + quoted(path) + " (" + problem + ")";
  return false;
}

}  // namespace q2
