/*
 * Turns a music string into timed notes in one pass. Reader delivers upper-cased characters
 * without blanks, and parseMusic takes one command letter at a time, then whatever number,
 * accidental or dots belong to it. Setting commands change the caller's MusicState, which later
 * notes and later strings use; notes and rests are appended with their times already in seconds,
 * so a later tempo change leaves them alone.
 */
#include "console/music.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace q2 {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // The next character that is not a blank, upper-cased; 0 at the end.
  char peek() {
    skipBlanks();
    return pos_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_])))
                            : '\0';
  }
  char take() {
    const char c = peek();
    if (pos_ < s_.size()) ++pos_;
    return c;
  }
  // Nothing when no digit follows, which callers tell apart from a written 0. Blanks between
  // digits are skipped too, so "T1 20" reads as 120.
  std::optional<int> number() {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      // The cap keeps a long run of digits from overflowing, yet stays far above every accepted
      // range, so such a number is still refused.
      value = std::min(value * 10 + (take() - '0'), 1000000L);
    }
    return static_cast<int>(value);
  }
  int dots() {
    int n = 0;
    while (peek() == '.') {
      take();
      ++n;
    }
    return n;
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

double lengthSeconds(const MusicState& state, int length, int dots) {
  // A whole note is four quarters, 240 / tempo seconds: at tempo 120 a quarter lasts 0.5 s, with
  // one dot 0.75 s. Each dot multiplies by 1.5, so two give 2.25 times the length.
  return 240.0 / (state.tempo * length) * std::pow(1.5, dots);
}

double soundingPart(Articulation a) {
  switch (a) {
    case Articulation::Legato:
      return 1.0;
    case Articulation::Staccato:
      return 0.75;
    case Articulation::Normal:
      break;
  }
  return 0.875;
}

// Refusing 0 also keeps lengthSeconds from dividing by zero.
bool validLength(const std::optional<int>& n) {
  return n && *n >= 1 && *n <= 64;
}

}  // namespace

double noteFrequency(int noteNumber) {
  // Twelve numbers make an octave, so note 34 is 220 Hz and 58 is 880 Hz.
  return 440.0 * std::pow(2.0, (noteNumber - 46) / 12.0);
}

void parseMusic(std::string_view music, MusicState& state, std::vector<MusicNote>& notes) {
  static constexpr int kNoteIndex[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  Reader in(music);
  auto addNote = [&](int noteNumber, int length, int dots) {
    const double duration = lengthSeconds(state, length, dots);
    // Number 0 is a rest, which is how both N0 and P arrive here.
    if (noteNumber <= 0) {
      notes.push_back({0, 0, duration});
    } else {
      notes.push_back(
          {noteFrequency(noteNumber), duration * soundingPart(state.articulation), duration});
    }
  };
  for (char c = in.take(); c != '\0'; c = in.take()) {
    switch (c) {
      case 'T': {
        const auto n = in.number();
        // A value out of range leaves the old setting; it is not clamped, unlike the octave steps
        // of < and >.
        if (n && *n >= 32 && *n <= 255) state.tempo = *n;
        break;
      }
      case 'O': {
        const auto n = in.number();
        if (n && *n <= 6) state.octave = *n;
        break;
      }
      case 'L': {
        const auto n = in.number();
        if (validLength(n)) state.length = *n;
        break;
      }
      case '<':
        state.octave = std::max(0, state.octave - 1);
        break;
      case '>':
        state.octave = std::min(6, state.octave + 1);
        break;
      case 'M': {
        switch (in.peek()) {
          case 'L':
            state.articulation = Articulation::Legato;
            break;
          case 'N':
            state.articulation = Articulation::Normal;
            break;
          case 'S':
            state.articulation = Articulation::Staccato;
            break;
          case 'B':
            state.background = true;
            break;
          case 'F':
            state.background = false;
            break;
          default:
            // Goes on with the outer loop without taking the peeked character, which is then read
            // as a command: "MC" plays a C.
            continue;
        }
        in.take();
        break;
      }
      case 'N': {
        const auto n = in.number();
        const int dots = in.dots();
        if (n && *n <= 84) addNote(*n, state.length, dots);
        break;
      }
      case 'P': {
        const auto n = in.number();
        const int dots = in.dots();
        // A rest needs its own length; P without a valid one adds nothing.
        if (validLength(n)) addNote(0, *n, dots);
        break;
      }
      default: {
        if (c < 'A' || c > 'G') break;
        // Semitones above C, counted from 1: A in octave 3 is 12 * 3 + 9 + 1 = 46, or 440 Hz.
        int noteNumber = 12 * state.octave + kNoteIndex[c - 'A'] + 1;
        const char accidental = in.peek();
        if (accidental == '#' || accidental == '+') {
          in.take();
          ++noteNumber;
        } else if (accidental == '-') {
          in.take();
          --noteNumber;
        }
        const auto n = in.number();
        const int length = validLength(n) ? *n : state.length;
        const int dots = in.dots();
        // C flat in octave 0 comes to 0, which addNote would take for a rest, so it is raised to
        // the lowest note.
        addNote(std::max(noteNumber, 1), length, dots);
        break;
      }
    }
  }
}

}  // namespace q2
