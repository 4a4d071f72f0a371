/*
 * Carries one LockstepStart from the host to those who play or watch along. The host builds it,
 * waits for a guest and sends it; guest and watcher put what they receive through the same checks
 * before it touches their options. Both ends copy seed, display, clock and lock flags out of that
 * one message, so their consoles begin from equal values. When a start is not taken, the options
 * stay as they were.
 */
#include "console/net/online_start.h"

#include <cmath>

#include "console/host_files.h"

namespace q2 {

namespace {

// Keeps each wait short, so keepWaiting is asked about twenty times a second while nothing comes.
constexpr double kGuestPollSeconds = 0.05;
constexpr double kStartTimeoutSeconds = 10;

// Every side plays the host's start: the console's seed and display, the frontend's clock and
// lock keys.
template <class FrontendOptions>
void takeStart(const LockstepStart& start, ConsoleOptions& consoleOptions,
               FrontendOptions& frontendOptions) {
  consoleOptions.fixedSeed = start.seed;
  // A received number has passed acceptStart's bound by now, and hostStart's came from a Display.
  consoleOptions.display = static_cast<Display>(start.display);
  frontendOptions.clockAtStartMicros = start.clockAtStartMicros;
  frontendOptions.lockFlags = start.lockFlags;
}

}  // namespace

LockstepStart hostStart(uint32_t seed, Frontend& frontend, Display display,
                        const std::string& scoreFile) {
  LockstepStart start;
  start.programVersion = Q2_VERSION;
  start.seed = seed;
  // The clock travels as whole microseconds: 1.25 s is sent as 1250000.
  start.clockAtStartMicros = std::llround(frontend.clockAtStart() * 1e6);
  start.lockFlags = frontend.initialLockFlags();
  start.display = static_cast<uint8_t>(display);
  std::string table;
  std::string problem;
  // A table that cannot be read leaves scoreTable at its default and the game starts all the same;
  // `problem` goes no further.
  if (readRegularFile(scoreFile, kMaxStartTableBytes, "a score table", table, problem) ==
      ReadOutcome::Read) {
    start.scoreTable = table;
  }
  return start;
}

NetClient::Wait awaitGuest(NetClient& link, const std::function<bool()>& keepWaiting,
                           std::string& error) {
  for (;;) {
    const NetClient::Wait w = link.waitForGuest(kGuestPollSeconds, error);
    if (w != NetClient::Wait::Timeout) return w;
    // Without a keepWaiting the loop runs until the link pairs or fails.
    if (keepWaiting && !keepWaiting()) return NetClient::Wait::Timeout;
  }
}

void sendStart(NetLink& link, const LockstepStart& start, ConsoleOptions& consoleOptions,
               LockstepOptions& lockstepOptions) {
  LockstepMessage m;
  m.kind = LockstepMessage::Kind::Start;
  m.start = start;
  link.send(encodeLockstep(m));
  // The host too takes the rounded clock from the message, not the exact one of its frontend.
  takeStart(start, consoleOptions, lockstepOptions);
}

namespace {

// The host's start as a guest or a watcher takes it: -1, or why not.
int acceptStart(std::string_view payload, LockstepStart& start, std::string& error) {
  LockstepMessage m;
  if (!parseLockstep(payload, m) || m.kind != LockstepMessage::Kind::Start) {
    error = "the host did not start the game";
    return kStartFailed;
  }
  // Lockstep needs the same program on both sides, so the versions must match exactly. This is the
  // one mismatch reported as refused, not failed.
  if (m.start.programVersion != Q2_VERSION) {
    error = "the host plays Quorv-2 " + m.start.programVersion + ", this is " + Q2_VERSION;
    return kStartRefused;
  }
  // Bounds the number before takeStart casts it to a Display.
  if (m.start.display > static_cast<uint8_t>(Display::None)) {
    error = "the host asked for a display this game does not know";
    return kStartFailed;
  }
  start = std::move(m.start);
  return -1;
}

}  // namespace

int receiveStart(NetLink& link, LockstepStart& start, ConsoleOptions& consoleOptions,
                 LockstepOptions& lockstepOptions, std::string& error) {
  std::string payload;
  const NetLink::Receive r = link.receive(payload, kStartTimeoutSeconds);
  // After a time-out or a closed link nothing left in the buffer may be taken for a start.
  if (r != NetLink::Receive::Message) payload.clear();
  const int refusal = acceptStart(payload, start, error);
  if (refusal < 0) takeStart(start, consoleOptions, lockstepOptions);
  return refusal;
}

int watchStart(NetLink& link, const std::function<bool()>& keepWaiting, LockstepStart& start,
               ConsoleOptions& consoleOptions, WatchOptions& watchOptions, std::string& error) {
  // Nothing is said in a game before its host's start: until then its guest may not be there.
  std::string payload;
  for (;;) {
    const NetLink::Receive r = link.receive(payload, kGuestPollSeconds);
    if (r == NetLink::Receive::Closed) {
      error = "the game ended before it began";
      return kStartFailed;
    }
    if (r == NetLink::Receive::Message) break;
    // 0 is neither -1 (taken) nor one of the two failure codes, so the caller can tell giving up
    // apart.
    if (keepWaiting && !keepWaiting()) return 0;
  }
  // The first word of a game is its host's.
  const std::string_view said =
      !payload.empty() && payload[0] == 1 ? std::string_view(payload).substr(1) : "";
  // The host's role byte is cut off by now; a message from another role arrives here as empty
  // text.
  const int refusal = acceptStart(said, start, error);
  if (refusal < 0) takeStart(start, consoleOptions, watchOptions);
  return refusal;
}

}  // namespace q2
