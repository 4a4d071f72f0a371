// The console's state, shared by its parts (the waits, the keyboard, the state hash); seen only
// inside the console.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_keyboard.h"
#include "console/music.h"
#include "console/random.h"
#include "console/speaker.h"
#include "console/state_hash.h"

namespace q2 {

struct Console::Impl {
  Impl(Console& con, Frontend& fe, const ConsoleOptions& opts)
      : console(con),
        frontend(fe),
        options(opts),
        keys(fe.initialLockFlags()),
        clock(fe.now()),
        clockAtStart(fe.clockAtStart()) {
    incoming.reserve(16);
    notes.reserve(64);
  }

  Console& console;
  Frontend& frontend;
  ConsoleOptions options;
  ConsoleKeyboard keys;
  // The frontend's clock as its last wait returned it: every reading between two waits sees the
  // same time, so a run is fully described by what its waits returned.
  double clock;
  double clockAtStart;

  RandomSource rng;
  Speaker speaker;
  MusicState music;
  std::vector<MusicNote> notes;
  uint64_t toneHash = 0;  // every tone the speaker gave and took back, muted or not
  std::map<std::string, FileRead> files;

  // The speaker's tones pass here on their way out, so that the state hash sees them even muted.
  struct HashedTones : ToneSink {
    explicit HashedTones(Impl& console) : impl(console) {}
    void playTone(const Tone& tone) override {
      impl.noteTone(tone);
      if (!impl.options.mute) impl.frontend.playTone(tone);
    }
    void withdrawTones(double from) override {
      impl.noteTone(Tone{from, 0, 0, -1});
      if (!impl.options.mute) impl.frontend.withdrawTones(from);
    }
    Impl& impl;
  };
  HashedTones hashedTones{*this};

  std::vector<RawKey> incoming;
  std::vector<uint32_t> pixels;
  bool presented = false;
  bool ended = false;  // the frontend said the program ends: no more waits
  uint64_t presentedVersion = 0;
  bool presentedCursorOn = false;

  void noteTone(const Tone& tone) { toneHash = hashTone(toneHash, tone); }
  bool cursorOn(double t) const;
  // Shows the screen when it changed since it was last shown.
  void present(double t);
  // One wait of the frontend: until a key, a tick, the timer, the cursor's blink or the deadline.
  void waitStep(double explicitDeadline);
  // A typed key, else one wait and "".
  std::string readKey();
  void delay(double seconds);
  ToneSink* speakerOut() { return &hashedTones; }
  void playMusic(std::string_view s, Cue cue);
};

}  // namespace q2
