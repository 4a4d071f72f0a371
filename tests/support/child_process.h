// A program the tests start through the shell and wait for with a time limit, so that a hung
// window or game fails its test instead of hanging the suite.
#pragma once

#include <sys/types.h>

#include <string>

namespace q2::test {

// Runs `command` with /bin/sh; with `exec` in front, the pid is the program's own.
pid_t spawnShell(const std::string& command);

// The exit status, or -1 when it did not end within `seconds` (it is then ended) or was killed.
int waitFor(pid_t pid, double seconds);

}  // namespace q2::test
