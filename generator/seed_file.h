// The seed file "havlo.dat" in the Windows directory: exactly 16 raw
// bytes, the generator key between runs.
#ifndef HAVLO_GENERATOR_SEED_FILE_H
#define HAVLO_GENERATOR_SEED_FILE_H

#include <windows.h>

#define SEED_FILE_PATH_CHARS 260
#define SEED_FILE_KEY_BYTES 16

// Writes the Windows directory followed by "\havlo.dat" into path (260
// characters). Returns 1, or 0 (path then empty) when the Windows
// directory cannot be had or the whole would not fit: the seed file is
// then neither read nor written.
int SeedFilePath(char *path);

// The same from a Windows directory of length characters as
// GetWindowsDirectoryA gave it (0 for failure, more than the buffer when
// it did not fit).
int SeedFilePathJoin(const char *windowsDirectory, UINT length, char *path);

// Opens the seed file for raw reading; INVALID_HANDLE_VALUE if it does not
// open. An existing file is read whatever its access list.
HANDLE SeedFileOpenForReading(const char *path);

// The security descriptor of the seed file: a protected access list that
// grants full access to local system (the service's account) and to
// Administrators, and to no one else. LocalFree it. Null on failure.
PSECURITY_DESCRIPTOR SeedFileDescriptor(void);

// Creates the file at path, or truncates an existing one, for raw
// writing, and gives it SeedFileDescriptor's access list in both cases
// (creation applies a descriptor only to a new file).
// INVALID_HANDLE_VALUE if it cannot be opened or its access list cannot be
// set.
HANDLE SeedFileOpenForWriting(const char *path);

// Applies SeedFileDescriptor's access list to an open file (opened with
// WRITE_DAC). Returns 1 on success, else 0.
int SeedFileRestrict(HANDLE file);

// The path of a save's new file beside the seed file at path ("havlo.new"
// for "havlo.dat"), into fresh (SEED_FILE_PATH_CHARS characters).
void SeedFileNewPath(const char *path, char *fresh);

// Saves the 16 bytes of key as the seed file at path, so that the file
// holds at every moment either its old bytes or the new ones: they are
// written into a new file beside it with the access list of
// SeedFileOpenForWriting and flushed, and the new file then replaces the
// old one in one step. Returns 1; 0 when any step failed, the old file
// then untouched and no new file left behind.
int SeedFileSave(const char *path, const unsigned char *key);

#endif
