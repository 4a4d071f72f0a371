/*
 * Gathers one text line per key or frame in a shared string, which write() puts out below a line
 * naming the fields.
 */
#include "console/sdl/sdl_trace.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <utility>

#include "console/host_files.h"

namespace q2 {

SdlTrace::SdlTrace(std::string path) : path_(std::move(path)) {
  // Reserves 1 MiB up front, so that appends cause no reallocation until the text outgrows it.
  if (enabled()) text_.reserve(1 << 20);
}

void SdlTrace::renderer(const char* name) {
  // Assigns instead of appending, so it has to come before the first key or frame: lines gathered
  // earlier would be lost.
  if (enabled()) text_ = std::string("renderer ") + name + "\n";
}

void SdlTrace::key(const SDL_KeyboardEvent& key, double nowMs) {
  if (!enabled()) return;
  char line[96];
  // Unsigned millisecond ticks keep the age right even when the counter wraps: stamped 1000 and
  // taken at 1016 gives 16.
  std::snprintf(line, sizeof line, "key %d %u %.3f\n", static_cast<int>(key.keysym.scancode),
                static_cast<unsigned>(SDL_GetTicks() - key.timestamp), nowMs);
  text_ += line;
}

void SdlTrace::frame(double startMs, double presentedMs) {
  if (!enabled()) return;
  char line[64];
  std::snprintf(line, sizeof line, "frame %.3f %.3f\n", startMs, presentedMs);
  text_ += line;
}

void SdlTrace::write() const {
  if (!enabled()) return;
  // Cleared so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  std::ofstream out(path_, std::ios::binary);
  out << "# renderer NAME | key SCANCODE QUEUED_MS SEEN_MS | frame START_MS PRESENTED_MS"
         " (ms since start; QUEUED_MS: the event's age when the game took it)\n"
      << text_;
  if (!out) std::cerr << "quorv2: cannot write '" << path_ << "'" << becauseOfErrno() << "\n";
}

}  // namespace q2
