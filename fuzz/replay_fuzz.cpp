// Replay files as --replay reads them: any bytes either parse, and then every recorded item reads
// back to the end, or give an error; a file that parses still parses, with as many waits, once
// its items are written again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/replay/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  q2::ReplayStart start;
  q2::ReplayCursor cursor;
  int64_t waits = 0;
  q2::ReplayError error;
  if (!q2::parseReplay(bytes, start, cursor, waits, error)) {
    if (error.kind == q2::ReplayError::Kind::None) std::abort();
    return 0;
  }
  // Long runs are only counted by the parser; reading them wait by wait is bounded here.
  constexpr int64_t kReadLimit = 100000;
  q2::ReplayWriter writer(start);
  q2::ReplayItem item;
  q2::ReplayOutcome outcome;
  int64_t read = 0;
  int64_t step = start.stepMicros;
  while (read < kReadLimit && cursor.next(item)) {
    if (item.kind != q2::ReplayItem::Kind::Wait) {
      if (item.kind == q2::ReplayItem::Kind::Outcome) outcome = item.outcome;
      writer.add(item);
      continue;
    }
    if (cursor.stepMicros() != step) {
      step = cursor.stepMicros();
      writer.setStep(step);
    }
    writer.add(item.wait);
    ++read;
  }
  if (read == kReadLimit) return 0;
  if (read != waits || cursor.error().kind != q2::ReplayError::Kind::None) std::abort();
  // A format 1 file is written again as format 2, which keeps its table in a read instead.
  if (start.format < 2) return 0;
  const std::string again = writer.finish(cursor.status(), outcome);
  q2::ReplayStart start2;
  q2::ReplayCursor cursor2;
  int64_t waits2 = 0;
  if (!q2::parseReplay(again, start2, cursor2, waits2, error) || waits2 != waits) std::abort();
  return 0;
}
