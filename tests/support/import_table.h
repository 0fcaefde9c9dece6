// The one way of standing in for a platform function: for the calls that
// one module of the test program (the program itself, with the product
// code linked into it, or a DLL it loaded) makes, through that module's
// import table. A test can then record what the code asks of the
// platform, or answer in its place, without touching the system, and put
// the platform's function back when it is done.
#ifndef HAVLO_TESTS_SUPPORT_IMPORT_TABLE_H
#define HAVLO_TESTS_SUPPORT_IMPORT_TABLE_H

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
