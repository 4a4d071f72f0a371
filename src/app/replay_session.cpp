#include "app/replay_session.h"

#include <iostream>

#include "app/exit_status.h"
#include "console/host_files.h"
#include "q2_version.h"
#include "results/score_file.h"

namespace q2 {

namespace {

// Hours of play fit many times over; anything larger is no replay (and no score table).
constexpr size_t kMaxReplayBytes = 64u << 20;

std::optional<std::string> readWhole(const std::string& path, std::string& problem) {
  std::string text;
  if (readRegularFile(path, kMaxReplayBytes, "a replay", text, problem) != ReadOutcome::Read) {
    return std::nullopt;
  }
  return text;
}

// Beside the old file first and then renamed over it, so that a crash never leaves half a file.
bool writeWhole(const std::string& path, const std::string& bytes, std::string& problem) {
  return replaceFile(path, bytes, problem);
}

}  // namespace

ReplaySession::~ReplaySession() = default;

bool ReplaySession::begin(const Options& options, Frontend& frontend, HeadlessFrontend* headless,
                          Script shots, const std::string& lastGame, ConsoleOptions& consoleOptions,
                          std::string& scoreFile, std::string& error) {
  active_ = &frontend;
  headless_ = headless;
  if (options.replayPath.empty()) {
    recordPath_ = options.recordPath;
    lastGame_ = lastGame;
    if (recordPath_.empty() && lastGame_.empty()) return true;
    ReplayStart start;
    start.programVersion = Q2_VERSION_TEXT;
    start.display = consoleOptions.display;
    start.seed = consoleOptions.fixedSeed;
    recorder_ =
        std::make_unique<RecordingFrontend>(frontend, start, headless == nullptr && !virtualClock);
    recorder_->tableIs(scoreFile);
    active_ = recorder_.get();
    return true;
  }

  std::string problem;
  const auto bytes = readWhole(options.replayPath, problem);
  if (!bytes) {
    error = "cannot read replay '" + options.replayPath + "': " + problem;
    return false;
  }
  bytes_ = *bytes;
  ReplayStart start;
  ReplayCursor cursor;
  int64_t waits = 0;
  ReplayError fault;
  if (!parseReplay(bytes_, start, cursor, waits, fault)) {
    error = fault.message(options.replayPath);
    return false;
  }
  for (const ScriptLine& line : shots.lines) {
    if (line.kind != ScriptLine::Kind::Shot && line.kind != ScriptLine::Kind::Dump) {
      error = options.scriptPath + ":" + std::to_string(line.lineNumber) +
              ": only shot and dump lines can be used with --replay";
      return false;
    }
  }
  shots_ = std::move(shots);
  consoleOptions.display = start.display;
  consoleOptions.fixedSeed = start.seed;
  recordedVersion_ = start.programVersion;

  if (headless) {
    // A headless replay leaves the table it ends with here, as a headless game does; it starts
    // from the table the recorded game found, and never overwrites another: only a missing
    // table is made, anything that cannot be read is left as it is.
    const FileRead here = frontend.readFile(scoreFile, kMaxScoreFileBytes, "a score table");
    const bool matters = start.format < 2 || start.tableRead;
    if (here.result != FileRead::Result::Read && here.result != FileRead::Result::Absent) {
      error = "cannot replay beside '" + scoreFile + "': " + here.problem +
              "; replay in another folder";
      return false;
    }
    if (matters && here.result == FileRead::Result::Read && here.bytes != start.scoreTable) {
      error = "'" + scoreFile +
              "' here is not the table the recorded game started with; replay in another folder";
      return false;
    }
    if (here.result == FileRead::Result::Absent && start.scoreTable &&
        !replaceFile(scoreFile, *start.scoreTable, problem)) {
      error = "cannot write '" + scoreFile + "': " + problem;
      return false;
    }
  } else {
    // Watching a game never touches the player's own hall of fame.
    if (!scratch_.create(ScratchFolder::bases(), problem)) {
      error = "cannot replay: " + problem;
      return false;
    }
    scoreFile = scratch_.path() + "/SCORE.DAT";
    if (start.scoreTable && !scratch_.write("SCORE.DAT", *start.scoreTable, problem)) {
      error = "cannot write '" + scoreFile + "': " + problem;
      return false;
    }
  }

  player_ = std::make_unique<ReplayFrontend>(frontend, start, std::move(cursor), !headless);
  if (start.format >= 2) {
    // The game names its table as the recorded game did (it shows the name in messages), and
    // the player puts what it writes here.
    player_->writeFilesIn(directoryOf(scoreFile));
    if (start.tableRead) scoreFile = start.tablePath;
  }
  if (headless) player_->onWait = [this](double t) { runShots(t); };
  active_ = player_.get();
  return true;
}

void ReplaySession::runShots(double seconds) {
  while (nextShot_ < shots_.lines.size() && shots_.lines[nextShot_].time <= seconds) {
    headless_->takeOutput(shots_.lines[nextShot_++]);
  }
}

int ReplaySession::end(int status) {
  if (recorder_) {
    const std::string bytes = recorder_->finish(status);
    std::string problem;
    if (!recordPath_.empty() && !writeWhole(recordPath_, bytes, problem)) {
      std::cerr << "quorv2: cannot write '" << recordPath_ << "': " << problem << "\n";
      if (status == 0) status = 1;
    }
    if (!lastGame_.empty() && !writeWhole(lastGame_, bytes, problem)) {
      std::cerr << "quorv2: cannot keep the last game in '" << lastGame_ << "': " << problem
                << "\n";
    }
    return status;
  }
  if (!player_) return status;
  if (player_->stoppedByViewer()) return 0;
  if (headless_) runShots(1e300);  // the lines after the recorded end see its last screen
  const std::string divergence = player_->finish(status);
  if (!divergence.empty()) {
    std::cerr << "quorv2: " << divergence << "\n";
    if (recordedVersion_ != Q2_VERSION_TEXT) {
      std::cerr << "quorv2: the recording was made by quorv2 "
                << (recordedVersion_.empty() ? "(unknown)" : recordedVersion_)
                << "; this is quorv2 " Q2_VERSION_TEXT "\n";
    }
    return kExitApart;
  }
  if (!player_->unwritten().empty()) {
    // The game went on as recorded; only the folder lacks what it saved.
    std::cerr << "quorv2: the replay could not save as the recorded game did: "
              << player_->unwritten() << "\n";
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace q2
