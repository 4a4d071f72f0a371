// An automatic player for end-to-end tests: the real program runs in-process on a headless
// frontend whose every wait lets the player look at the game and press keys. It answers the
// screens as a plan says and walks each player to the exit by the shortest way, whatever the maze.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_frontend.h"
#include "game/game.h"

namespace q2::test {

// What the screen shows, as far as a player can tell.
enum class Phase {
  Other,       // in between: generation, tunes, screens being drawn
  Title,       // the title screen waits for a key
  TitleQuit,   // "Really quit? (Y/N)" on the blue title screen
  Prompt,      // a line editor waits (settings dialog, name entry, "Redo from start")
  Round,       // a maze is being played
  Paused,      // "* PAUSED *"
  QuitAsked,   // "Really quit? (Y/N)" during a round
  Results,     // the result screen waits for the spacebar
  PlayAgain,   // "Play again? (Y/N)"
  HallOfFame,  // the table is shown
  Credits,     // the closing credits wait for a key
};

const char* phaseName(Phase phase);
Phase recognize(const Screen& screen);
// Row `row` of the text grid as bytes (code page 437).
std::string rowText(const Screen& screen, int row);

struct Plan {
  std::vector<std::string> titleKeys;  // at the title and its quit question; then Enter / N
  std::vector<std::string> lines;      // typed at each prompt in turn, each ended with Enter
  std::vector<std::string> playAgain;  // at "Play again?"; then N
  std::string defaultName = "Auto";    // at the name entry once `lines` is used up
  int moveIntervalMs = 4;              // between two steps of a walking player
  double pauseSeconds = 0.2;           // a pause the player did not end itself ends after this
  double timeCap = 600;                // virtual seconds; a run still going then fails as stuck
};

// The maze left by generation breaks none of its rules: "" when sound, else what is wrong.
std::string mazeFaults(const Game& game);

// Steps from each cell (index y * (mazeWidth + 1) + x) to the exit cell; -1 where unreachable.
std::vector<int> exitDistances(const Game& game);
// The direction (kUp..kRight) of the next step from (x, y) on a shortest way to the exit and out
// through its opening; kNoDirection when there is none or when a cell of `avoid` is next.
int nextStepToExit(const Game& game, const std::vector<int>& distances, int x, int y,
                   const std::vector<std::pair<int, int>>& avoid = {});

// The steps (kUp..kRight) of a shortest way from the entrance out through the exit's opening;
// empty when there is none.
std::vector<int> wayOut(const Game& game);

class AutoPlayer : public HeadlessFrontend {
 public:
  explicit AutoPlayer(Plan plan, HeadlessOptions options = {});

  void setGame(Game* game) { game_ = game; }

  // Called at every wait before the player acts. Returning true takes the wait over: the player
  // then does nothing of its own at this wait (queued keys are still sent).
  std::function<bool(AutoPlayer&, Phase)> onWait;
  // Called once for each maze, at the first wait of its round, before any move.
  std::function<void(AutoPlayer&)> onRoundStart;

  void press(std::string_view name);  // queued; one key per wait
  void type(std::string_view text);
  void pressNow(const RawKey& key);  // sent at this wait, ahead of the queue
  bool idleQueue() const { return queue_.empty(); }

  // The direction (kUp..kRight) player 1 or 2 was sent at the wait before: read from onWait, the
  // step the game took in between. 0 when none.
  int sentDirection(int player) const { return sent_[static_cast<size_t>(player)]; }

  bool walking = true;  // steer the players to the exit during rounds
  int walkers = 2;      // players 1..walkers are steered (when they play)

  Phase phase() const { return phase_; }
  int roundsStarted() const { return roundsStarted_; }
  double seconds() { return now(); }
  const std::vector<std::string>& mazeFaultLog() const { return faults_; }
  Game& game() { return *game_; }

  bool wait(double deadline, std::vector<RawKey>& keys) override;

 private:
  void act(std::vector<RawKey>& keys);
  void walk();
  void answer(Phase phase);
  double lastToneEnd() const;

  Plan plan_;
  Game* game_ = nullptr;
  std::deque<RawKey> queue_;
  std::vector<RawKey> now_;
  size_t titleIndex_ = 0;
  size_t lineIndex_ = 0;
  size_t playAgainIndex_ = 0;
  Phase phase_ = Phase::Other;
  Phase previous_ = Phase::Other;
  double phaseSince_ = 0;
  double nextMove_ = 0;
  int roundsStarted_ = 0;
  std::vector<std::string> faults_;
  std::vector<int> distances_;
  uint64_t screenVersion_ = ~uint64_t{0};
  bool cursorSeen_ = false;
  bool inRound_ = false;
  std::array<int, 3> sent_{};
};

// The whole program in-process: frontend, console and game, with the score file in `dir`.
struct Session {
  Session(Plan plan, ConsoleOptions options = {}, HeadlessOptions headless = {});
  // Runs the program to its end; false when it was still running at the time cap, with what it
  // was stuck on in `stuck`.
  bool run();

  AutoPlayer player;
  Console con;
  Game game;
  int status = -1;
  std::string stuck;
};

// A fresh empty directory under the system's temporary one.
std::string freshTempDir(std::string_view name);
std::string readFile(const std::string& path);

}  // namespace q2::test
