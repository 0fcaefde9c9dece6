#ifndef HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H
#define HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H

#include <windows.h>

// SeedFileSave calls made so far (any thread may ask).
LONG SeedFileSaves(void);

// Makes this program's CreateFileA answer as Microsoft's documentation has
// it for CREATE_ALWAYS over an existing file that is read-only, or hidden
// or system while FILE_ATTRIBUTE_NORMAL is asked for: ERROR_ACCESS_DENIED.
// Wine run by root opens such files. Returns 1 when the import was found.
int UseWindowsCreateAlways(void);
void UsePlatformCreateAlways(void);

#endif
