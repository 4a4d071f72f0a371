#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/headless/headless_frontend.h"
#include "console/host_files.h"
#include "console/keys.h"

namespace q2 {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimFront(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Splits off the next blank-separated word.
std::string_view nextWord(std::string_view& rest) {
  // Gives an empty word when only blanks are left. Afterwards `rest` starts at the blank that
  // ended the word, which the type command depends on.
  rest = trimFront(rest);
  size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// The press that types the character at the front of `text` (UTF-8), taken off it: a key of the
// US keyboard, or for another character of the PC's set a press that carries it alone, as a
// keyboard layout or an input method gives it. Nothing for what the PC cannot type.
std::optional<RawKey> typedKey(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) {
    text.remove_prefix(1);
    return keyForChar(static_cast<char>(lead));
  }
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  const std::string_view sequence = text.substr(0, size);
  text.remove_prefix(sequence.size());
  const auto code = cp437FromUtf8(sequence);
  if (!code) return std::nullopt;
  RawKey key;
  key.typed = true;
  key.character = *code;
  return key;
}

// What follows the expected words may only be blanks or a comment.
bool onlyCommentLeft(std::string_view rest, std::string& extra) {
  // `extra` is set only on failure, to the first word that does not belong there.
  rest = trimFront(rest);
  if (rest.empty() || rest.front() == '#') return true;
  std::string_view r = rest;
  extra = std::string(nextWord(r));
  return false;
}

// No game lasts near this long; a later time is a mistake in the script, and the bound keeps
// the sums of relative times far from overflowing.
constexpr int64_t kMaxScriptSeconds = 1000000;
constexpr int64_t kMaxScriptMicros = kMaxScriptSeconds * 1000000;
// A script is a few kilobytes of text; anything near this size is not one.
constexpr size_t kMaxScriptBytes = size_t{4} * 1024 * 1024;

// Plain decimal seconds, converted to whole microseconds so that relative times do not drift.
bool parseSeconds(std::string_view text, int64_t& micros) {
  // parse() has already taken off the '+' of a relative time, so "++5" is refused here.
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  double value = 0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The number must fill the whole word: "5s" is refused.
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  // from_chars also accepts "inf" and "nan".
  if (!std::isfinite(value) || value < 0) return false;
  // A huge value is not multiplied, since its rounding could overflow; it becomes one microsecond
  // over the bound, which parse() then refuses with its own message.
  micros = value > static_cast<double>(kMaxScriptSeconds) ? kMaxScriptMicros + 1
                                                          : std::llround(value * 1e6);
  return true;
}

}  // namespace

bool Script::load(const std::string& path, Script& script, std::string& error) {
  std::string text;
  std::string problem;
  if (readRegularFile(path, kMaxScriptBytes, "a script", text, problem) != ReadOutcome::Read) {
    error = "cannot read script '" + path + "': " + problem;
    return false;
  }
  return parse(text, path, script, error);
}

bool Script::parse(std::string_view text, Script& script, std::string& error) {
  return parse(text, "script", script, error);
}

bool Script::parse(std::string_view text, std::string_view sourceName, Script& script,
                   std::string& error) {
  Script result;
  int64_t previousMicros = 0;
  int lineNumber = 0;
  auto fail = [&](const std::string& message) {
    error = std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + message;
    return false;
  };

  while (!text.empty()) {
    ++lineNumber;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view rest = line;
    const std::string_view timeWord = nextWord(rest);
    if (timeWord.empty() || timeWord.front() == '#') continue;

    int64_t micros = 0;
    const bool relative = timeWord.front() == '+';
    if (!parseSeconds(relative ? timeWord.substr(1) : timeWord, micros)) {
      return fail("bad time '" + std::string(timeWord) + "'");
    }
    if (relative) micros += previousMicros;  // both within the bound: no overflow
    if (micros > kMaxScriptMicros) {
      return fail("time '" + std::string(timeWord) + "' " + (relative ? "adds up to" : "is") +
                  " more than the " + std::to_string(kMaxScriptSeconds) +
                  " seconds a script may span");
    }
    previousMicros = micros;

    ScriptLine entry;
    entry.time = static_cast<double>(micros) / 1e6;
    entry.lineNumber = lineNumber;

    const std::string_view command = nextWord(rest);
    std::string extra;
    if (command.empty() || command.front() == '#') return fail("missing command");
    if (command == "key") {
      const std::string_view name = nextWord(rest);
      if (name.empty()) return fail("missing key name");
      const auto key = keyFromName(name);
      if (!key) return fail("unknown key '" + std::string(name) + "'");
      entry.kind = ScriptLine::Kind::Key;
      entry.keys.push_back(*key);
    } else if (command == "type") {
      // The text is the rest of the line as it stands: it may hold blanks and '#'.
      if (!rest.empty()) rest.remove_prefix(1);
      if (rest.empty()) return fail("missing text to type");
      for (std::string_view left = rest; !left.empty();) {
        const std::string_view from = left;
        const auto key = typedKey(left);
        if (!key) {
          return fail("cannot type '" + std::string(from.substr(0, from.size() - left.size())) +
                      "'");
        }
        entry.keys.push_back(*key);
      }
      entry.kind = ScriptLine::Kind::Type;
      entry.argument = std::string(rest);
      rest = {};
    } else if (command == "shot" || command == "dump") {
      const std::string_view file = nextWord(rest);
      if (file.empty() || file.front() == '#')
        return fail("missing file for " + std::string(command));
      entry.kind = command == "shot" ? ScriptLine::Kind::Shot : ScriptLine::Kind::Dump;
      entry.argument = std::string(file);
    } else if (command == "quit") {
      entry.kind = ScriptLine::Kind::Quit;
    } else {
      return fail("unknown command '" + std::string(command) + "'");
    }
    if (!onlyCommentLeft(rest, extra)) return fail("unexpected '" + extra + "'");
    result.lines.push_back(std::move(entry));
  }

  std::stable_sort(result.lines.begin(), result.lines.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.time < b.time; });
  script = std::move(result);
  error.clear();
  return true;
}

}  // namespace q2
