// Processes that share one instance name and no other process has: copies
// of the running test program under a name of its own ("<image>_twin_<pid>"),
// started suspended, so that the performance objects list that name once
// per copy (and "<name>/0" for each copy's first thread), whatever else runs
// in the prefix.
#ifndef HAVLO_TESTS_PDH_TWIN_PROCESSES_H
#define HAVLO_TESTS_PDH_TWIN_PROCESSES_H

#include <windows.h>

#include <string>
#include <vector>

struct TwinProcesses {
  std::string name;            // the instance name the copies share
  std::string image;           // the copied program
  std::vector<HANDLE> hProcesses;
  std::vector<DWORD> ids;      // in order of creation
};

// Copies the program and starts `count` suspended processes of the copy.
// Returns 1, or 0 (with what was started ended again) on failure.
int TwinProcessesStart(TwinProcesses* twins, int count);

// Ends one of them and waits until it has gone; 1 on success.
int TwinProcessesEndOne(TwinProcesses* twins, size_t which);

// Ends the rest, waits for them and deletes the copy.
void TwinProcessesEnd(TwinProcesses* twins);

#endif
