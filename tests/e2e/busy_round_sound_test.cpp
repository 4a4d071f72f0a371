// The busiest round, two players among twenty monsters at difficulty 9, heard as the speaker
// gave it: every countdown step has its tick, every step of a player and every catch its clicks,
// and none waits more than one clock tick for anything (the monsters' clicks, the catch tunes,
// silence) but the other signals, which the one voice gives in turn; and every tune plays whole,
// note for note.
//
// When each sound was asked for comes from the game as the automatic player sees it at every
// wait (the time left, where the players and the monsters stand, the keys it sent); when each
// sound started comes from the tones the WAV is rendered from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/headless/headless_frontend.h"
#include "console/music.h"
#include "console/speaker.h"
#include "maze/maze.h"
#include "shell/shell.h"
#include "support/auto_player.h"

namespace q2::test {
namespace {

constexpr double kOneTick = 1 / kTicksPerSecond;
constexpr double kClick = 0.2 * kOneTick;
constexpr double kTickTone = 0.1 * kOneTick;
// "MBT255o0l10n10l7n7l10n4" and "MBT140L64n40n35n30": a whole note is 240 / tempo seconds.
const double kCatchTune = 240.0 / 255 * (1.0 / 10 + 1.0 / 7 + 1.0 / 10);
const double kFinishTune = 240.0 / 140 * 3 / 64;

struct Cell {
  int x = 0;
  int y = 0;
  bool operator==(const Cell&) const = default;
};

// The game as seen at one wait.
struct Seen {
  double t = 0;
  bool inRound = false;
  int timeLeft = 0;
  float lastMonsterStep = 0;
  Cell player[3];
  bool finished[3] = {};
  std::vector<Cell> monsters;  // the active ones
};

// One sound the game asked for, as a kind of tone the speaker must give.
struct Asked {
  double at = 0;
  double hertz = 0;   // the tone that begins it: a click, the tick, a tune's first note
  double length = 0;  // how long it holds the voice
  const char* what = "";
  // A catch tune already sounding when asked for counts too, and one tone may answer the catches
  // of both players: a caught player standing on a monster's cell is caught on every pass.
  bool shared = false;
  // A signal must start within a tick; a tune only has to sound.
  bool signal = true;
};

struct Heard {
  std::vector<Asked> asked;
  int ticks = 0;
  int steps = 0;
  int catches = 0;
  int finishes = 0;
  std::vector<std::string> modelFaults;
};

int count(const std::vector<Cell>& cells, Cell c) {
  return static_cast<int>(std::count(cells.begin(), cells.end(), c));
}

Seen look(AutoPlayer& p, Phase phase) {
  const Game& g = p.game();
  Seen s;
  s.t = p.seconds();
  s.inRound = phase == Phase::Round;
  s.timeLeft = g.timeLeft;
  s.lastMonsterStep = g.lastMonsterStep;
  for (int i = 1; i <= g.numPlayers; ++i) {
    s.player[i] = {g.player[i].x, g.player[i].y};
    s.finished[i] = g.player[i].finished != 0;
  }
  for (int m = 1; m <= g.monsterCount && m <= g.monsters.hi(); ++m) {
    if (g.monsters[m].active) s.monsters.push_back({g.monsters[m].x, g.monsters[m].y});
  }
  return s;
}

// What the pass of the round loop between two waits asked for, from what changed. The pass runs
// at the first wait's time: the keys sent there are taken, the tick falls due, the monsters are
// tested against the players, step, and are tested again; a caught player goes back to the
// entrance.
void passSounds(const Game& g, const AutoPlayer& p, const Seen& before, const Seen& after,
                bool caughtBefore[3], Heard& heard) {
  std::vector<Asked>& sounds = heard.asked;
  const double t = before.t;
  if (after.timeLeft == before.timeLeft - 1) {
    sounds.push_back({t, 800, kTickTone, "countdown tick"});
    ++heard.ticks;
  }
  const bool monstersStepped = after.lastMonsterStep != before.lastMonsterStep;
  const Cell entrance{g.entranceX, g.entranceY};
  for (int i = 1; i <= g.numPlayers; ++i) {
    if (before.finished[i]) continue;
    Cell at = before.player[i];
    const int d = p.sentDirection(i);
    if (d != 0) {
      int dx = 0;
      int dy = 0;
      directionDelta(d, dx, dy);
      at = {at.x + dx, at.y + dy};
      sounds.push_back({t, 2600, kClick, "step, erase"});
      sounds.push_back({t, 2600, kClick, "step, draw"});
      ++heard.steps;
    }
    if (!insideMaze(g, at.x, at.y)) {
      if (!after.finished[i]) heard.modelFaults.push_back("a step out that did not finish");
      sounds.push_back({t, noteFrequency(40), kFinishTune, "finish tune", false, false});
      ++heard.finishes;
      continue;
    }
    const int caught =
        count(before.monsters, at) + (monstersStepped ? count(after.monsters, at) : 0);
    // Caught again on the next pass without a move: the same catch goes on.
    if (caught > 0 && !caughtBefore[i]) {
      sounds.push_back({t, noteFrequency(10), kCatchTune, "catch tune", true, false});
      sounds.push_back({t, 2600, kClick, "caught marker's clicks", true});
      ++heard.catches;
    }
    caughtBefore[i] = caught > 0;
    const Cell expected = caught > 0 ? entrance : at;
    if (!(after.player[i] == expected)) {
      heard.modelFaults.push_back(
          "player " + std::to_string(i) + " at " + std::to_string(after.player[i].x) + "," +
          std::to_string(after.player[i].y) + " after the pass at " + std::to_string(t));
    }
  }
}

double lastToneEnd(const std::vector<Tone>& tones) {
  return tones.empty() ? 0 : tones.back().start + tones.back().duration;
}

struct BusyRound {
  explicit BusyRound(uint32_t seed, bool walking) {
    Plan plan;
    plan.lines = {"2", "9", "1", "20", ""};
    plan.moveIntervalMs = 100;  // a quick hand on each side of the keyboard
    session = std::make_unique<Session>(plan, ConsoleOptions{Display::Ega, seed, false});
    AutoPlayer& p = session->player;
    p.walking = walking;
    p.onWait = [this](AutoPlayer& ap, Phase phase) {
      // A person reads the title while its tune plays, so the round starts in silence.
      if (phase == Phase::Title && ap.seconds() < lastToneEnd(ap.tones())) return true;
      const Seen now = look(ap, phase);
      if (previous.inRound) passSounds(ap.game(), ap, previous, now, caught, heard);
      if (now.inRound && roundStart < 0) roundStart = now.t;
      if (previous.inRound && !now.inRound) roundEnd = now.t;
      previous = now;
      return false;
    };
    EXPECT_TRUE(session->run()) << session->stuck;
  }

  std::unique_ptr<Session> session;
  Seen previous;
  Heard heard;
  bool caught[3] = {};
  double roundStart = -1;
  double roundEnd = -1;
};

struct Lateness {
  std::vector<std::string> lost;
  std::vector<std::string> late;
  std::map<std::string, std::vector<double>> raw;     // start minus the moment asked, by what
  std::map<std::string, std::vector<double>> waited;  // of it, for other than signals
};

// The round's tunes as played, from `from` up to the next screen's music: every note of each, in
// order, each sounding its whole length (in parts, when signals came between), no part too short
// to be heard as the note.
std::vector<std::string> tuneFaults(const std::vector<Tone>& tones, double from) {
  struct Note {
    double hertz;
    double sounding;
  };
  const auto tune = [](double tempo, int length, const std::vector<int>& numbers) {
    std::vector<Note> notes;
    for (int n : numbers) notes.push_back({noteFrequency(n), 240.0 / tempo / length * 7 / 8});
    return notes;
  };
  const std::vector<Note> catchTune = [&] {
    std::vector<Note> notes = tune(255, 10, {10, 7, 4});
    notes[1].sounding = 240.0 / 255 / 7 * 7 / 8;
    return notes;
  }();
  const std::vector<Note> finishTune = tune(140, 64, {40, 35, 30});
  std::vector<std::string> faults;
  std::vector<Note> played;
  const auto inRoundTune = [&](double hertz) {
    for (const auto* t : {&catchTune, &finishTune}) {
      for (const Note& n : *t) {
        if (std::fabs(n.hertz - hertz) < 1e-6) return true;
      }
    }
    return false;
  };
  for (const Tone& tone : tones) {
    if (tone.channel != Tone::kMusic || tone.start < from) continue;
    if (!inRoundTune(tone.hertz)) break;
    if (!played.empty() && played.back().hertz == tone.hertz) {
      played.back().sounding += tone.duration;
    } else {
      played.push_back({tone.hertz, tone.duration});
    }
    if (tone.duration < std::min(Speaker::kNotePart, 7.0 / 8 * 240 / 140 / 64) - 1e-9) {
      faults.push_back("a part of " + std::to_string(tone.duration * 1000) + " ms at " +
                       std::to_string(tone.start));
    }
  }
  for (size_t i = 0; i < played.size();) {
    const auto& expected = played[i].hertz == catchTune[0].hertz ? catchTune : finishTune;
    for (const Note& note : expected) {
      if (i == played.size() || std::fabs(played[i].hertz - note.hertz) > 1e-6 ||
          std::fabs(played[i].sounding - note.sounding) > 1e-6) {
        faults.push_back("tune note " + std::to_string(i) + " is not as written");
        return faults;
      }
      ++i;
    }
  }
  return faults;
}

constexpr double kMonsterClickHertz = 100;

// The stretches of the voice taken by the signals: the effects but the monsters' clicks.
std::vector<std::pair<double, double>> signalSpans(const std::vector<Tone>& tones) {
  std::vector<std::pair<double, double>> spans;
  for (const Tone& tone : tones) {
    if (tone.channel != Tone::kEffect || tone.hertz == kMonsterClickHertz) continue;
    const double end = tone.start + tone.duration;
    if (!spans.empty() && tone.start - spans.back().second < 1e-6) {
      spans.back().second = end;
    } else {
      spans.emplace_back(tone.start, end);
    }
  }
  return spans;
}

double covered(const std::vector<std::pair<double, double>>& spans, double from, double to) {
  double sum = 0;
  for (const auto& [a, b] : spans) sum += std::max(0.0, std::min(b, to) - std::max(a, from));
  return sum;
}

// Matches each sound asked for with the next tone of its pitch that starts at or after it, and
// measures how long it waited. The one voice gives the signals in turn, so a signal may wait
// while others sound; for anything else (a tune, the monsters' clicks, silence), at most a tick.
Lateness measure(const std::vector<Tone>& tones, const Heard& heard) {
  Lateness out;
  const auto spans = signalSpans(tones);
  std::map<double, size_t> next;  // by pitch: the first tone not yet taken
  for (const Asked& a : heard.asked) {
    const double earliest = a.shared ? a.at - a.length : a.at;
    size_t i = a.shared ? 0 : next[a.hertz];
    while (i < tones.size() &&
           (std::fabs(tones[i].hertz - a.hertz) > 1e-6 || tones[i].start < earliest - 1e-9)) {
      ++i;
    }
    const std::string where = std::string(a.what) + " at " + std::to_string(a.at);
    if (i == tones.size() || tones[i].start > a.at + 5) {
      out.lost.push_back(where);
      continue;
    }
    const double start = tones[i].start;
    out.raw[a.what].push_back(std::max(0.0, start - a.at));
    const double waited = start - a.at - covered(spans, a.at, start);
    if (a.signal) out.waited[a.what].push_back(waited);
    if (a.signal && waited > kOneTick + 1e-9) {
      out.late.push_back(where + ": started " + std::to_string(std::lround((start - a.at) * 1000)) +
                         " ms after, " + std::to_string(std::lround(waited * 1000)) +
                         " ms of it for other than signals");
    }
    if (!a.shared) next[a.hertz] = i + 1;
  }
  return out;
}

std::string sample(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size() && i < 5; ++i) s += "\n  " + items[i];
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(BusyRoundSound, EverySignalOfThePlayersIsHeardWithinATick) {
  const struct {
    uint32_t seed;
    bool walking;
  } rounds[] = {{7, true}, {11, true}, {15, true}, {12, false}, {16, false}};
  int catches = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE("seed " + std::to_string(r.seed) + (r.walking ? ", walking" : ", standing"));
    BusyRound round(r.seed, r.walking);
    const Heard& h = round.heard;
    ASSERT_GT(round.roundEnd, round.roundStart + 10) << "the round was too short to be busy";
    EXPECT_TRUE(h.modelFaults.empty())
        << "the game moved otherwise than foreseen:" << sample(h.modelFaults);
    EXPECT_GE(h.ticks, 20);
    if (r.walking) {
      EXPECT_GT(h.steps, 20);
    }
    catches += h.catches;
    const auto& tones = round.session->player.tones();
    for (size_t i = 1; i < tones.size(); ++i) {
      ASSERT_GE(tones[i].start, tones[i - 1].start + tones[i - 1].duration - 1e-9)
          << "tone " << i << " sounds over the one before";
    }
    const Lateness l = measure(tones, h);
    const auto tunes = tuneFaults(tones, round.roundStart);
    EXPECT_TRUE(tunes.empty()) << sample(tunes);
    EXPECT_TRUE(l.lost.empty()) << l.lost.size() << " sounds never given:" << sample(l.lost);
    EXPECT_TRUE(l.late.empty()) << l.late.size() << " sounds late:" << sample(l.late);
    for (const auto& [what, lags] : l.raw) {
      const auto& w = l.waited.count(what) ? l.waited.at(what) : lags;
      RecordProperty(
          "seed" + std::to_string(r.seed) + " " + what,
          std::to_string(lags.size()) + " median " +
              std::to_string(std::lround(median(lags) * 1000)) + " ms max " +
              std::to_string(std::lround(*std::max_element(lags.begin(), lags.end()) * 1000)) +
              " ms, max " +
              std::to_string(std::lround(*std::max_element(w.begin(), w.end()) * 1000)) +
              " ms for other than signals");
    }
  }
  EXPECT_GT(catches, 0) << "no catch in any round: they were not busy";
}

}  // namespace
}  // namespace q2::test
