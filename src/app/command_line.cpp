/*
 * Turns the argument strings into an Options value in two stages. One pass from left to right
 * fills the fields and stops at the first bad argument; a chain of checks then refuses options
 * that do not go together, which needs the whole line and so works in any order of arguments. The
 * number and time parsers only say yes or no, and parseOptions words the message. Callers look at
 * ok() first, since after an error the options hold whatever was read before it.
 */
#include "app/command_line.h"

#include <charconv>
#include <string_view>

namespace q2 {

namespace {

// Digits only: a sign, a space or an empty text is refused before the conversion. Twenty
// characters is the length of the largest uint64_t, so a longer text is refused even when it is
// only leading zeros.
bool parseUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // A twenty-digit text can still be too large, as 99999999999999999999 is; from_chars then
  // reports it through ec. A number above max has already been written to value when false is
  // returned (17 with max 16), so callers use value only after true.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value <= max;
}

// Takes exactly two digits for each part: 09:05:07 gives 9 * 3600 + 5 * 60 + 7 = 32707, while
// 9:05:07 is refused by its length. The largest result is 86399, and seconds is left alone on
// failure.
bool parseClock(std::string_view text, double& seconds) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  uint64_t h = 0;
  uint64_t m = 0;
  uint64_t s = 0;
  if (!parseUnsigned(text.substr(0, 2), 23, h) || !parseUnsigned(text.substr(3, 2), 59, m) ||
      !parseUnsigned(text.substr(6, 2), 59, s)) {
    return false;
  }
  seconds = static_cast<double>(h * 3600 + m * 60 + s);
  return true;
}

}  // namespace

// A repeated option is no error: the later value replaces the earlier one.
OptionsResult parseOptions(const std::vector<std::string>& args) {
  OptionsResult result;
  Options& o = result.options;
  bool headlessOnlyGiven = false;
  std::string headlessOnlyName;
  bool clockGiven = false;
  bool displayGiven = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only names with two dashes are split, and at the first '=', so --script=a=b names the file
    // a=b. Anything else stays whole and appears whole in the error message.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    auto fail = [&](const std::string& message) {
      result.error = message;
      return result;
    };
    // The inline value wins; otherwise the next argument is consumed, even one that looks like an
    // option, and the loop then skips it. An inline value may be empty (--seed=) and still counts
    // as given, so each caller has to refuse an empty text itself or through its parser.
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto takesNoValue = [&] { return !inlineValue.has_value(); };

    // A new option without a value has to be listed here as well as in the chain below; otherwise
    // --name=x would be accepted and its x silently ignored.
    const bool flag = name == "--headless" || name == "--mute" || name == "--fullscreen" ||
                      name == "--help" || name == "-h" || name == "--version" || name == "--host";
    if (flag && !takesNoValue()) return fail("option '" + name + "' takes no value");

    std::string v;
    if (name == "--headless") {
      o.headless = true;
    } else if (name == "--mute") {
      o.mute = true;
    } else if (name == "--fullscreen") {
      o.fullscreen = true;
    } else if (name == "--host") {
      o.host = true;
    } else if (name == "--join" || name == "--watch" || name == "--server") {
      // An empty value is refused because the checks after the loop read an empty string as an
      // option that was not given.
      if (!value(v) || v.empty()) {
        return fail("option '" + name + "' needs " +
                    (name == "--server" ? "an address HOST:PORT" : "a code or ADDRESS/CODE"));
      }
      (name == "--join" ? o.join : name == "--watch" ? o.watch : o.server) = v;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--script" || name == "--wav") {
      if (!value(v) || v.empty()) return fail("option '" + name + "' needs a file");
      (name == "--script" ? o.scriptPath : o.wavPath) = v;
      headlessOnlyGiven = true;
      // With several such options the last one is kept, and the error about --headless names that
      // one.
      headlessOnlyName = name;
    } else if (name == "--record" || name == "--replay") {
      if (!value(v) || v.empty()) return fail("option '" + name + "' needs a file");
      (name == "--record" ? o.recordPath : o.replayPath) = v;
    } else if (name == "--data-dir") {
      if (!value(v) || v.empty()) return fail("option '--data-dir' needs a folder");
      o.dataDir = v;
    } else if (name == "--trace") {
      if (!value(v) || v.empty()) return fail("option '--trace' needs a file");
      o.tracePath = v;
    } else if (name == "--display") {
      // Noted apart from the value, since --display ega leaves the field as its default has it and
      // the checks below must still see that it was given. The clock has the same need; the seed,
      // being an optional, does not.
      displayGiven = true;
      if (!value(v)) return fail("option '--display' needs ega, cga or none");
      if (v == "ega") {
        o.display = Display::Ega;
      } else if (v == "cga") {
        o.display = Display::Cga;
      } else if (v == "none") {
        o.display = Display::None;
      } else {
        return fail("bad value '" + v + "' for --display (ega, cga or none)");
      }
    } else if (name == "--seed") {
      uint64_t n = 0;
      if (!value(v)) return fail("option '--seed' needs a number");
      // The bound makes the narrowing to uint32_t below lossless.
      if (!parseUnsigned(v, UINT32_MAX, n)) {
        return fail("bad value '" + v + "' for --seed (a whole number 0-4294967295)");
      }
      o.seed = static_cast<uint32_t>(n);
    } else if (name == "--clock") {
      if (!value(v)) return fail("option '--clock' needs a time HH:MM:SS");
      clockGiven = true;
      if (!parseClock(v, o.clockAtStart)) {
        return fail("bad value '" + v + "' for --clock (HH:MM:SS, 00:00:00-23:59:59)");
      }
      headlessOnlyGiven = true;
      headlessOnlyName = name;
    } else if (name == "--scale") {
      uint64_t n = 0;
      if (!value(v)) return fail("option '--scale' needs a number");
      if (!parseUnsigned(v, 16, n) || n < 1) {
        return fail("bad value '" + v + "' for --scale (1-16)");
      }
      o.scale = static_cast<int>(n);
    } else if (name.rfind('-', 0) == 0) {
      return fail("unknown option '" + name + "'");
    } else {
      return fail("unexpected argument '" + name + "'");
    }
  }

  // The chain reports only the first rule broken. Asking for help or the version lifts this rule
  // alone; the ones after it still apply.
  if (headlessOnlyGiven && !o.headless && !o.help && !o.version) {
    result.error = "option '" + headlessOnlyName + "' needs --headless";
  } else if (o.headless && !o.tracePath.empty()) {
    result.error = "option '--trace' is for the window, not --headless";
  } else if (!o.replayPath.empty() && !o.recordPath.empty()) {
    result.error = "options '--record' and '--replay' do not go together";
  } else if (o.host + !o.join.empty() + !o.watch.empty() > 1) {
    // Each condition counts as 0 or 1, so --host with --join gives 1 + 1 + 0 = 2 and is refused,
    // while one alone passes.
    result.error = "options '--host', '--join' and '--watch' do not go together";
  } else if (!o.watch.empty() && (!o.replayPath.empty() || o.seed || displayGiven || clockGiven)) {
    // The seed is tested for being present, not for its value, so --seed 0 is refused too.
    // Recording while watching is allowed.
    result.error =
        "a watcher follows the host's game: no '--replay', '--seed', '--display' or "
        "'--clock'";
  } else if ((o.host || !o.join.empty()) && !o.replayPath.empty()) {
    result.error = "an online game cannot be a replay: no '--replay' with '--host' or '--join'";
  } else if (!o.join.empty() && (o.seed || displayGiven || clockGiven)) {
    // Only the guest is held to this: with --host the same options pass, as the host's choices are
    // the ones played.
    result.error = "the guest plays the host's game: no '--seed', '--display' or '--clock'";
  } else if (!o.server.empty() && !o.host && o.join.empty() && o.watch.empty()) {
    result.error = "option '--server' is for '--host', '--join' or '--watch'";
  } else if (!o.replayPath.empty() && (o.seed || displayGiven || clockGiven)) {
    // Reached only without an online option, because a replay combined with one was refused
    // further up.
    result.error = "a replay starts as it was recorded: no '--seed', '--display' or '--clock'";
  }
  return result;
}

// One literal joined from its lines. The defaults and ranges in it are plain text, so a change to
// Options or to the limits in parseOptions has to be repeated here by hand.
std::string helpText() {
  return "Usage: quorv2 [OPTION]...\n"
         "A maze race for one or two players, on one keyboard or on two machines online.\n"
         "\n"
         "Options:\n"
         "  --headless           run without a window or sound device, on virtual time\n"
         "  --script FILE        headless: the keys to press and the shots to take\n"
         "  --wav FILE           headless: write the speaker's sound to FILE (WAV)\n"
         "  --display ega|cga|none  the graphics adapter to emulate (default ega)\n"
         "  --seed N             a fixed random seed instead of the clock's\n"
         "  --clock HH:MM:SS     headless: the time of day at start (default 12:00:00)\n"
         "  --mute               no sound\n"
         "  --scale N            window: 320x240 times N (1-16), for this run only; without\n"
         "                       it, the size the window was last given (at first 640x480)\n"
         "  --fullscreen         window: start in fullscreen (Alt+Enter toggles)\n"
         "  --trace FILE         window: write each key's and frame's times to FILE\n"
         "  --record FILE        write this game to FILE as a replay (the window also\n"
         "                       always keeps the last game as last.q2r)\n"
         "  --replay FILE        play a recorded game back (window: at its pace, Escape\n"
         "                       ends it; headless: at full speed, script lines may take\n"
         "                       shots and dumps, and SCORE.DAT here starts as the\n"
         "                       recorded game found it)\n"
         "  --host               start a game for two on two machines: shows a join code\n"
         "                       (and, with no server, runs one for the local network)\n"
         "  --join [ADDRESS/]CODE  join it (ADDRESS/: the host runs the server)\n"
         "  --watch [ADDRESS/]CODE  follow that game from its start, a few seconds behind\n"
         "  --server HOST:PORT   the server to meet on (default: [online] server in the\n"
         "                       settings file, else the host's own)\n"
         "  --data-dir DIR       keep SCORE.DAT in DIR (. for the current directory); the\n"
         "                       window's default is $XDG_DATA_HOME/quorv2 (else\n"
         "                       ~/.local/share/quorv2), the headless runner's the current one\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "\n"
         "Controls:\n"
         "  arrows (keypad or cursor block)  player 1\n"
         "  E S D F                          player 2 (up, left, down, right)\n"
         "  P                                pause\n"
         "  Q                                quit\n"
         "  gamepads: first player 1, second player 2; D-pad or left stick steer,\n"
         "    A Enter, B N, Y Y, X Space, Start P (pause), Back Q (quit)\n"
         "  Leaving the window pauses the game (an online game goes on).\n"
         "  Online, each side steers its own player with the arrows (keypad, gamepad);\n"
         "    every other key counts on both sides, as on one keyboard.\n"
         "\n"
         "Window keys (never seen by the game):\n"
         "  Alt+Enter   window / fullscreen      F9   sound on / off\n"
         "  F10 / F11   volume down / up         F12  screenshot (PNG, 1:1) into\n"
         "              $XDG_PICTURES_DIR/quorv2, else the data folder\n"
         "\n"
         "Settings: $XDG_CONFIG_HOME/quorv2/quorv2.conf (else ~/.config/quorv2/quorv2.conf)\n"
         "keeps the window's size, place and fullscreen, volume and mute from the last game.\n"
         "\n"
         "Script lines (headless): TIME key NAME | TIME type TEXT | TIME shot FILE.png |\n"
         "  TIME dump FILE.txt | TIME quit; TIME is seconds since start or +SECONDS after\n"
         "  the previous line; '#' starts a comment.\n";
}

// Fields not set here keep the defaults ConsoleOptions gives them.
ConsoleOptions consoleOptionsOf(const Options& options) {
  ConsoleOptions o;
  o.display = options.display;
  o.fixedSeed = options.seed;
  o.mute = options.mute;
  return o;
}

}  // namespace q2
