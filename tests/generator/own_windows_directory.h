// A Windows directory of the test program's own: GetWindowsDirectoryA, as
// this program's code calls it, answers with a new folder in the temporary
// folder, so that the seed file the gatherer reads and saves is the
// program's alone and its cases can run beside the service tests and
// beside each other. A child copy of the program started by ChildStart
// inherits the folder (through the environment) and shares it with its
// parent. The folder and what it holds go when the program ends.
#ifndef HAVLO_TESTS_GENERATOR_OWN_WINDOWS_DIRECTORY_H
#define HAVLO_TESTS_GENERATOR_OWN_WINDOWS_DIRECTORY_H

// The folder GetWindowsDirectoryA answers with in this program.
const char *OwnWindowsDirectory(void);

#endif
