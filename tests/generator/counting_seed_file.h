#ifndef HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H
#define HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H

#include <windows.h>

// SeedFileSave calls made so far (any thread may ask).
LONG SeedFileSaves(void);

// Makes this program's CreateFileA answer as Microsoft's documentation has
// it for CREATE_ALWAYS over an existing file that is read-only, or hidden
// or system while FILE_ATTRIBUTE_NORMAL is asked for: ERROR_ACCESS_DENIED.
// Wine run by root opens such files. It also counts the opens for writing
// with FILE_FLAG_WRITE_THROUGH that succeed. Returns 1 when the import was
// found.
int UseWindowsCreateFileA(void);
void UsePlatformCreateFileA(void);
LONG WriteThroughOpens(void);

#endif
