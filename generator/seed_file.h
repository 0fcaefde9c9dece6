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
// old one in one step. What stands at the new file's name and a save would
// not have left there goes first: a directory if it is empty (one with
// contents is someone else's and stays), and the read-only, hidden and
// system attributes of a file, which would refuse its replacement; so
// does the read-only attribute of the old file. When the old file cannot
// be replaced (another process holds it open, or a directory with contents
// stands at the new file's name) but can be opened for writing, beside
// that process if it shares write access, the 16 bytes are written over it
// in place instead, through to the disk, with SeedFileRestrict's access
// list applied first and the file cut after them: a single write within
// one sector. Where no old file stands, that write creates it. Returns 1; 0 when no way
// succeeded, no new file then left behind and the old file holding its
// old bytes (unless an in-place write reached it but its flush failed).
int SeedFileSave(const char *path, const unsigned char *key);

// When a save that failed is tried again, so that a seed file that cannot
// be saved costs an attempt now and then rather than one every pass:
// SEED_FILE_RETRY_FIRST_MS after the first failure, twice as long after
// each further one up to SEED_FILE_RETRY_LAST_MS, at once again after a
// success. Times are GetTickCount values; their wrap is harmless.
#define SEED_FILE_RETRY_FIRST_MS 60000
#define SEED_FILE_RETRY_LAST_MS (16 * SEED_FILE_RETRY_FIRST_MS)

// Zero-initialised: no failure pending.
struct SeedFileRetry {
  DWORD failedAt;  // when the last save failed
  DWORD waitMs;    // how long after it the next may be tried; 0 after a success
};

// Whether a save may be tried at now.
int SeedFileRetryDue(const SeedFileRetry *retry, DWORD now);

// Records the outcome of a save tried at now (saved 1 or 0).
void SeedFileRetryRecord(SeedFileRetry *retry, int saved, DWORD now);

#endif
