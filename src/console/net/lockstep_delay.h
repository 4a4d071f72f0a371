// The input delay of a game played online: long enough for a key to cross to the other side and
// be covered by the promise that follows it, following the measured round trip.
#pragma once

namespace q2 {

// Promises go out twice a clock tick: the input delay needs to cover half a round trip and the
// time between two promises, and this keeps it within half a round trip and a tick.
inline constexpr int kPromiseMs = 27;
inline constexpr int kMaxDelayMs = 1000;

class InputDelay {
 public:
  // The least delay the game asked for.
  void setLeast(int ms);
  // A round trip measured; true when the delay changed.
  bool measured(double rttMs);
  int ms() const { return ms_; }
  // The smoothed round trip, -1 before the first.
  double roundTripMs() const { return srttMs_; }

 private:
  int least_ = 0;
  int ms_ = 110;  // until the first round trip is measured
  double srttMs_ = -1;
  double rttVarMs_ = 0;
};

}  // namespace q2
