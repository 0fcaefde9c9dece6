// The one process runner of the Windows tests: a program started with a
// command line, optionally in a folder of its own, suspended, or with its
// standard output and error read by the test; waited for within a bound
// and killed when it overran it.
#ifndef HAVLO_TESTS_SUPPORT_PROCESS_H
#define HAVLO_TESTS_SUPPORT_PROCESS_H

#include <windows.h>

#include <string>

// ProgramStart's flags.
#define PROGRAM_OUTPUT 1u     // standard output and error into one pipe that the test reads
#define PROGRAM_SUSPENDED 2u  // its first thread not yet running

// A started program. thread is its first thread, kept only for a program
// started suspended (the caller resumes it).
struct BackgroundProgram {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  DWORD id = 0;
  HANDLE out = nullptr;  // the pipe's read end, with PROGRAM_OUTPUT
  std::string pending;   // read from it, not yet taken as a line
};

// Starts program with arguments (the command line is the program's path
// in quotes, a blank and the arguments) in folder (null: this process's
// own), inheriting this process's environment. Returns 1, or 0 with p
// left empty.
int ProgramStart(const std::string &program, const std::string &arguments, BackgroundProgram *p,
                 unsigned flags = PROGRAM_OUTPUT, const char *folder = nullptr);
// The next line it writes, without CR LF, within timeoutMs; 1 if one came.
int ProgramLine(BackgroundProgram *p, std::string *line, DWORD timeoutMs);
// Waits at most timeoutMs for it to end, kills it (exit code killedCode)
// if it has not, and closes it; its exit code, or -1 when it was killed.
int ProgramEnd(BackgroundProgram *p, DWORD timeoutMs, UINT killedCode = 1);
// Kills every program started so far that still runs: for a test's
// tear-down, after an assertion left one behind.
void ProgramsEndAll(void);

// Runs program with arguments in folder (null: this process's own) to its
// end, its standard output and standard error captured apart; returns its
// exit code, or -1 when it could not be started or was killed after
// timeoutMs.
int RunProgram(const std::string &program, const std::string &arguments, std::string *out,
               std::string *err, DWORD timeoutMs, const char *folder = nullptr);

// This program's own path.
std::string OwnProgramPath(void);

#endif
