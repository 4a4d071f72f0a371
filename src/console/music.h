// The music-string language of the PC speaker: T tempo, O octave, L length, notes A-G with
// sharps and flats, N note numbers, P rests, dots, < >, ML/MN/MS articulation, MB/MF.
#pragma once

#include <string_view>
#include <vector>

namespace q2 {

enum class Articulation { Legato, Normal, Staccato };

// Carried from one string to the next.
struct MusicState {
  int tempo = 120;  // quarter notes per minute
  int octave = 4;
  int length = 4;
  Articulation articulation = Articulation::Normal;
  bool background = false;
};

struct MusicNote {
  double hertz = 0;     // 0: a rest
  double sounding = 0;  // seconds of tone
  double duration = 0;  // seconds until the next note
};

// Note number 1 is the lowest C; 46 is A at 440 Hz.
double noteFrequency(int noteNumber);

// Appends the notes of `music` to `notes` and updates `state`. What cannot be read is skipped.
void parseMusic(std::string_view music, MusicState& state, std::vector<MusicNote>& notes);

}  // namespace q2
