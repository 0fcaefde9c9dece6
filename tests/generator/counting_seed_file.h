#ifndef HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H
#define HAVLO_TESTS_GENERATOR_COUNTING_SEED_FILE_H

#include <windows.h>

// SeedFileSave calls made so far (any thread may ask).
LONG SeedFileSaves(void);

// Makes this program's CreateFileA and MoveFileExA answer as Microsoft's
// documentation has it: ERROR_ACCESS_DENIED for CREATE_ALWAYS over an
// existing file that is hidden or system while FILE_ATTRIBUTE_NORMAL is
// asked for, for an open for writing of a read-only file, and for the
// replacement of a read-only file ("File Attribute Constants": a
// read-only file cannot be written or deleted). Wine run by root opens and
// replaces such files. It also counts the opens for writing
// with FILE_FLAG_WRITE_THROUGH that succeed. Returns 1 when the import was
// found.
int UseWindowsCreateFileA(void);
void UsePlatformCreateFileA(void);
LONG WriteThroughOpens(void);

#endif
