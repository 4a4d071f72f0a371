/*
 * Runs a program against a script on a clock that moves only in wait(), and turns the outcome into
 * PNG, text and WAV files. The lines stand in pending_ in time order; next_ marks the first one
 * not yet run and nextDue_ caches its time, so code that moves next_ or changes the line it marks
 * has to refresh nextDue_. Each wait delivers the keys that are due and takes the due shots and
 * dumps, while longer typed text passes through typing_ one key at a time. Tones are only
 * collected during the run and become samples afterwards. finish() belongs after the last wait,
 * since it uses up the rest of the script.
 */
#include "console/headless/headless_frontend.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "console/console.h"
#include "console/host_files.h"
#include "console/keys.h"
#include "console/screen_png.h"

namespace q2 {

namespace {

// Whole microseconds, so that any number of steps adds up without rounding drift.
constexpr int64_t kStepMicros = 1000;
constexpr int16_t kAmplitude = 8192;  // a quarter of full scale

// A wave at half the sample rate or above cannot be represented in the samples, so it is left
// silent: at 44100 that is from 22050 Hz up.
bool audible(double hertz, int sampleRate) {
  return hertz > 0 && hertz < sampleRate / 2.0;
}

// Low byte first whatever the host's byte order, as WAV wants it: 0x1234 in two bytes goes out as
// 34 12.
void putLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<int16_t> renderTones(const std::vector<Tone>& tones, double seconds, int sampleRate) {
  struct Span {
    int64_t start;
    int64_t end;
    double hertz;
  };
  std::vector<Span> spans;
  spans.reserve(tones.size());
  for (const Tone& tone : tones) {
    // The end is rounded from the absolute time, not from the duration, so a tone that ends where
    // the next starts meets it without a gap of one sample.
    spans.push_back({std::llround(tone.start * sampleRate),
                     std::llround((tone.start + tone.duration) * sampleRate), tone.hertz});
  }
  // Stable, so that of tones with the same start the one given last comes last and is the one
  // heard.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });

  const int64_t count = std::max<int64_t>(0, std::llround(seconds * sampleRate));
  std::vector<int16_t> samples(static_cast<size_t>(count), 0);
  size_t next = 0;
  const Span* sounding = nullptr;
  double phase = 0;  // carried from tone to tone, so that a change of note does not click
  for (int64_t i = 0; i < count; ++i) {
    // One voice: a tone that starts takes over from the one before.
    while (next < spans.size() && spans[next].start <= i) sounding = &spans[next++];
    // A tone cut off by a later one does not resume when that one ends. Silence resets the phase,
    // so the next tone begins with its high half.
    if (!sounding || i >= sounding->end || !audible(sounding->hertz, sampleRate)) {
      phase = 0;
      continue;
    }
    samples[static_cast<size_t>(i)] = phase < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
    // The phase is the fraction of a cycle done: 441 Hz at 44100 adds 0.01 a sample, about 50
    // samples high and 50 low. audible() keeps the step below a half, so one subtraction is enough
    // to wrap it.
    phase += sounding->hertz / sampleRate;
    if (phase >= 1) phase -= 1;
  }
  return samples;
}

// Relies on tones_ being in order of start: only the end of the list can lie at or after `from`,
// and only the last tone left can reach it. With tones at 1.0 (0.5 long) and 1.5, withdrawing from
// 1.2 drops the second and cuts the first to 0.2.
void HeadlessFrontend::withdrawTones(double from) {
  while (!tones_.empty() && tones_.back().start >= from) tones_.pop_back();
  if (!tones_.empty()) {
    Tone& sounding = tones_.back();
    sounding.duration = std::min(sounding.duration, from - sounding.start);
  }
}

bool writeWavFile(const std::string& path, const std::vector<int16_t>& samples, int sampleRate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The size of what follows this field: the 44 header bytes less the first 8, plus the samples.
  putLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  putLe(out, 16, 4);
  putLe(out, 1, 2);  // PCM
  putLe(out, 1, 2);  // mono
  putLe(out, static_cast<uint32_t>(sampleRate), 4);
  putLe(out, static_cast<uint32_t>(sampleRate) * 2, 4);
  putLe(out, 2, 2);
  putLe(out, 16, 2);
  out += "data";
  putLe(out, dataBytes, 4);
  for (const int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Closing flushes the buffer, so the result below also covers a write that fails only then.
  file.close();
  return static_cast<bool>(file);
}

HeadlessFrontend::HeadlessFrontend(Script script, HeadlessOptions options)
    : options_(options), pending_(std::move(script.lines)) {
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.time < b.time; });
  if (!pending_.empty()) nextDue_ = dueMicros(pending_.front());
}

HeadlessFrontend::~HeadlessFrontend() = default;

// Rounded, since a decimal time times 1e6 may fall just under its whole number and would then
// count as due a step early.
int64_t HeadlessFrontend::dueMicros(const ScriptLine& line) {
  return std::llround(line.time * 1e6);
}

void HeadlessFrontend::schedule(ScriptLine line) {
  // The search starts at next_, so a time already past cannot land among the lines that have run;
  // it runs at the next wait that takes lines. Lines of equal time keep the order they were
  // scheduled in.
  const auto at = std::upper_bound(
      pending_.begin() + static_cast<std::ptrdiff_t>(next_), pending_.end(), line.time,
      [](double time, const ScriptLine& other) { return time < other.time; });
  pending_.insert(at, std::move(line));
  nextDue_ = dueMicros(pending_[next_]);
  // A new line reopens a script that had run out, but not a run that has ended.
  scriptDone_ = false;
}

void HeadlessFrontend::keyAt(double time, std::string_view name) {
  const auto key = keyFromName(name);
  if (!key) throw std::invalid_argument("unknown key '" + std::string(name) + "'");
  pressAt(time, *key);
}

void HeadlessFrontend::typeAt(double time, std::string_view text) {
  ScriptLine line;
  line.time = time;
  line.kind = ScriptLine::Kind::Type;
  line.argument = std::string(text);
  // Every character is looked up before anything is scheduled, so a throw leaves the script as it
  // was.
  for (const char c : text) {
    const auto key = keyForChar(c);
    if (!key) throw std::invalid_argument("cannot type '" + std::string(1, c) + "'");
    line.keys.push_back(*key);
  }
  schedule(std::move(line));
}

void HeadlessFrontend::pressAt(double time, const RawKey& key) {
  ScriptLine line;
  line.time = time;
  line.kind = ScriptLine::Kind::Key;
  line.keys.push_back(key);
  schedule(std::move(line));
}

void HeadlessFrontend::stopAt(double time) {
  ScriptLine line;
  line.time = time;
  line.kind = ScriptLine::Kind::Stop;
  schedule(std::move(line));
}

bool HeadlessFrontend::wait(double deadline, std::vector<RawKey>& keys) {
  (void)deadline;  // virtual time moves in fixed steps, whatever the caller waits for
  // Tested before the clock moves: the program gets the time after the last line's wait to react,
  // and the next wait ends the run.
  if (ended_ || (scriptDone_ && options_.endAfterScript)) {
    ended_ = true;
    return false;
  }
  // With a budget of 2 s, 2000 waits pass and the next one throws.
  if (options_.budget > 0 && nowMicros_ >= std::llround(options_.budget * 1e6)) {
    char message[96];
    std::snprintf(message, sizeof message,
                  "still running after its budget of %g s of virtual time, on this screen:\n",
                  options_.budget);
    throw OverBudget(message + (console_ ? console_->screen().textDump() : "(no console)\n"));
  }
  nowMicros_ += kStepMicros;
  ++waits_;
  // "abc" due at 0.010 arrives at 10, 11 and 12 ms, and a key line due at 0.011 follows at 13 ms.
  if (typed_ < typing_.size()) {
    takeDueOutputs();
    keys.push_back(typing_[typed_++]);
  } else {
    while (next_ < pending_.size() && nextDue_ <= nowMicros_) {
      const ScriptLine& line = pending_[next_++];
      if (next_ < pending_.size()) nextDue_ = dueMicros(pending_[next_]);
      if (line.kind == ScriptLine::Kind::Quit || line.kind == ScriptLine::Kind::Stop) {
        ended_ = true;
        return false;
      }
      // Typed text arrives a key at a time, as a person types it, so the 15-key buffer never
      // overflows; the lines after it wait until it is typed.
      if (line.kind == ScriptLine::Kind::Type && line.keys.size() > 1) {
        typing_ = line.keys;
        typed_ = 1;
        keys.push_back(typing_.front());
        takeDueOutputs();
        break;
      }
      runLine(line, keys);
    }
  }
  if (typed_ >= typing_.size()) {
    typing_.clear();
    typed_ = 0;
  }
  // Needs at least one line to have run, so a frontend without a script keeps going until
  // something else ends it.
  if (next_ > 0 && next_ == pending_.size() && typing_.empty()) scriptDone_ = true;
  return true;
}

bool HeadlessFrontend::waitBeforeGame(double seconds) {
  if (ended_) return false;
  const int64_t now = std::llround(seconds * 1e6);
  // Keys stay in place and are stepped over; outputs are erased so that neither the game's waits
  // nor finish() take them again. An erase moves the next line to i, hence no increment there.
  for (size_t i = next_; i < pending_.size() && dueMicros(pending_[i]) <= now;) {
    const ScriptLine::Kind kind = pending_[i].kind;
    if (kind == ScriptLine::Kind::Quit || kind == ScriptLine::Kind::Stop) {
      ended_ = true;
      return false;
    }
    if (kind != ScriptLine::Kind::Shot && kind != ScriptLine::Kind::Dump) {
      ++i;
      continue;
    }
    takeOutput(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (next_ < pending_.size()) {
    nextDue_ = dueMicros(pending_[next_]);
  } else {
    scriptDone_ = true;  // nothing left for the game: it ends at its first wait
  }
  return true;
}

// Shots and dumps are taken at their own time even while a typed text is still arriving, as a
// replay takes them: of the screen before this wait's key.
void HeadlessFrontend::takeDueOutputs() {
  while (next_ < pending_.size() && nextDue_ <= nowMicros_ &&
         (pending_[next_].kind == ScriptLine::Kind::Shot ||
          pending_[next_].kind == ScriptLine::Kind::Dump)) {
    takeOutput(pending_[next_++]);
    if (next_ < pending_.size()) nextDue_ = dueMicros(pending_[next_]);
  }
}

void HeadlessFrontend::runLine(const ScriptLine& line, std::vector<RawKey>& keys) {
  switch (line.kind) {
    case ScriptLine::Kind::Key:
    case ScriptLine::Kind::Type:
      keys.insert(keys.end(), line.keys.begin(), line.keys.end());
      break;
    case ScriptLine::Kind::Shot:
    case ScriptLine::Kind::Dump:
      takeOutput(line);
      break;
    // wait() acts on these itself before it gets here.
    case ScriptLine::Kind::Quit:
    case ScriptLine::Kind::Stop:
      break;
  }
}

void HeadlessFrontend::takeOutput(const ScriptLine& line) {
  const bool shot = line.kind == ScriptLine::Kind::Shot;
  // Cleared so that a failure which sets no errno is not blamed on an older error.
  errno = 0;
  if (shot ? writeShot(line.argument) : writeDump(line.argument)) return;
  std::cerr << "quorv2: cannot write " << (shot ? "shot" : "dump") << " '" << line.argument << "'"
            << becauseOfErrno() << "\n";
  outputFailed_ = true;
}

void HeadlessFrontend::finish() {
  ended_ = true;
  // Text not yet typed is dropped, as are the key lines below. next_ ends past the last line, so a
  // second call takes nothing again.
  typing_.clear();
  typed_ = 0;
  for (; next_ < pending_.size(); ++next_) {
    const ScriptLine& line = pending_[next_];
    if (line.kind == ScriptLine::Kind::Shot || line.kind == ScriptLine::Kind::Dump) {
      takeOutput(line);
    }
  }
}

bool HeadlessFrontend::writeWav(const std::string& path, double seconds) const {
  return writeWavFile(path, renderTones(tones_, seconds));
}

namespace {

// The screen before the program has drawn anything: what a shot before the game shows.
const Screen& blankScreen() {
  // Static because callers get a reference that has to outlive the call.
  static const Screen blank;
  return blank;
}

}  // namespace

bool HeadlessFrontend::writeShot(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = writeScreenPng(console_ ? console_->screen() : blankScreen(), file);
  // fclose comes first in the test so that the file is closed even after a failed write, and an
  // error in its final flush counts too.
  return std::fclose(file) == 0 && written;
}

bool HeadlessFrontend::writeDump(const std::string& path) const {
  const std::string text = (console_ ? console_->screen() : blankScreen()).textDump();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace q2
