// A copy of the running test program, started to run one case of its
// own, with its standard output and error on a pipe that the test reads.
#ifndef HAVLO_TESTS_GENERATOR_CHILD_PROCESS_H
#define HAVLO_TESTS_GENERATOR_CHILD_PROCESS_H

#include <windows.h>

#include <string>

#include "tests/support/process.h"

struct ChildProcess {
  BackgroundProgram program;  // started with PROGRAM_OUTPUT
  std::string received;       // every line read from its output so far
};

// The environment variable that ChildStart sets to "1" for the child only:
// a child case runs when it is set and skips otherwise.
#define CHILD_PROCESS_VARIABLE "HAVLO_TEST_CHILD"

// Whether this process was started by ChildStart.
bool IsChildProcess();

// Starts this program with "--gtest_filter=filter". Returns 1, or 0 (child
// untouched) when the pipe or the process could not be made.
int ChildStart(ChildProcess *child, const char *filter);

// Reads the child's output until a whole line that starts with prefix
// has arrived and puts the rest of that line into rest. Returns 1; 0 when
// the child closed its output, or the bound passed, before such a line.
int ChildAwaitLine(ChildProcess *child, const char *prefix, DWORD milliseconds, std::string *rest);

// The exit code that ChildKill gives the child.
#define CHILD_PROCESS_KILLED 170

// Kills the child (TerminateProcess) if it still runs and waits for it to
// end. Returns 1 when it has ended within the bound.
int ChildKill(ChildProcess *child, DWORD milliseconds);

// Kills the child if it still runs and closes its handles; harmless for a
// child never started or already closed.
void ChildClose(ChildProcess *child);

#endif
