// The files of an installation, where each comes from and where it goes,
// and how each is put in place or removed when a running program holds it:
// the standard way, a file that cannot be replaced or deleted now is
// scheduled to be at the next start (Microsoft's MoveFileEx page,
// MOVEFILE_DELAY_UNTIL_REBOOT), which needs an administrator.
#ifndef HAVLO_SETUP_INSTALLED_FILES_H
#define HAVLO_SETUP_INSTALLED_FILES_H

#include <windows.h>

#include "setup/setup_state.h"

// Room for every file of an installation, and for the path of each.
#define INSTALLED_FILE_LIMIT 16
#define INSTALLED_PATH_CAPACITY (2 * INSTALL_PATH_CAPACITY)

struct InstalledFile {
  const char *source;  // relative to the folder setup was started in
  int inFolder;        // 1 in the installation folder, 0 in a system directory
  char path[INSTALLED_PATH_CAPACITY];
};

// Fills files (INSTALLED_FILE_LIMIT entries) with the installation in folder
// (without trailing backslash), in copy order: CopyList, then SystemCopies and on
// 64-bit Windows Wow64SystemCopies (setup_state.h). CopyList's setup.exe is the first.
// Returns the number of files, or 0 when the Windows directory cannot be
// read or the lists hold more than INSTALLED_FILE_LIMIT files.
int ListInstalledFiles(const char *folder, InstalledFile *files);

// What became of a file that setup puts in place or removes.
enum FileOutcome {
  FILE_DONE,             // in place, or removed (or was not there)
  FILE_AT_NEXT_START,    // scheduled to be replaced or deleted at the next start
  FILE_FAILED,           // neither; *error holds the system's reason
};

// Copies source over destination. When destination is in use, the old file
// is renamed aside in its folder (under a temporary name), scheduled for
// deletion at the next start, and the new one copied to its name; when even
// that fails, the new file is copied beside it under a temporary name and
// scheduled to replace it at the next start. Returns the outcome; on
// FILE_FAILED, *error holds the reason of the first copy and destination is
// left as it was.
// Every file put in place (FILE_DONE or FILE_AT_NEXT_START) is noted for
// this run, with a copy of the file it replaces kept beside it under a
// temporary name, until KeepPlacedFiles or RestorePlacedFiles; at most
// INSTALLED_FILE_LIMIT files are noted.
int PutFileInPlace(const char *source, const char *destination, DWORD *error);

// Keeps every file noted since the last keep or restore: the copies of the
// files they replaced are deleted (or, held open, deleted at the next
// start).
void KeepPlacedFiles(void);

// Puts back, in reverse order, what every file noted since the last keep or
// restore replaced: a replaced file gets its old bytes again, a file that
// was not there before is removed, a replacement scheduled for the next
// start is withdrawn. Returns the number of files that could not be put
// back, each logged with its reason.
int RestorePlacedFiles(void);

// Deletes the file at path (read-only or not), or schedules it for deletion
// at the next start when it cannot be deleted now. A file that is not there
// is FILE_DONE.
int RemoveFile(const char *path, DWORD *error);

// Schedules from to be deleted (to null) or to replace to at the next
// start, under the names the system finds them by then (on 64-bit Windows
// the native names of the system directories). Returns 1 when recorded.
int ScheduleAtNextStart(const char *from, const char *to);

// Clears the read-only attribute of the file at path, if it has one (a
// file copied from read-only media has it).
void ClearReadOnly(const char *path);

// Withdraws every deletion of path that an earlier uninstall scheduled for
// the next start, so that a file installed now is not deleted then. Other
// scheduled operations are kept as they are.
void CancelScheduledDeletion(const char *path);

// Reads the version of the program at path from its version resource:
// returns 1 and its ProductVersion (product_version.h) when the resource
// names this product (ProductName HAVLO_PRODUCT_NAME); 0 when the file is
// missing, has no version resource or is another product's.
int ReadProductVersionOf(const char *path, unsigned long long *version);

// Withdraws every replacement of path scheduled for the next start (by
// PutFileInPlace) and deletes the file that would have replaced it.
void CancelScheduledReplacement(const char *path);

// The system's text for error, without its line break, into text
// (capacity bytes); "error N" when the system has none.
void DescribeError(DWORD error, char *text, DWORD capacity);

#endif
