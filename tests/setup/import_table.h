// Replacing a platform function for the calls this test program's own code
// (the setup library linked into it) makes, through its import table: a
// test can then record what setup asks of the platform, or answer in its
// place, without touching the system.
#ifndef HAVLO_TESTS_SETUP_IMPORT_TABLE_H
#define HAVLO_TESTS_SETUP_IMPORT_TABLE_H

#include <windows.h>

// Points this program's import of function from dll (such as
// "advapi32.dll") at replacement and returns the platform's address; 0
// when the program does not import it.
void *ReplaceImport(const char *dll, const char *function, void *replacement);

// Undoes ReplaceImport: the import that holds replacement gets original.
void RestoreImport(const char *dll, void *replacement, void *original);

// The same for the imports of another module of the process, such as a
// DLL that the program loaded.
void *ReplaceImportIn(HMODULE module, const char *dll, const char *function, void *replacement);
void RestoreImportIn(HMODULE module, const char *dll, void *replacement, void *original);

#endif
