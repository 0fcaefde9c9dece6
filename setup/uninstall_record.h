// The uninstall record's paths as the uninstaller takes them apart and
// hands them to its batch file. The record is outside input: anything in it
// may have been written by hand. Platform-free, so that both trees test it.
#ifndef HAVLO_SETUP_UNINSTALL_RECORD_H
#define HAVLO_SETUP_UNINSTALL_RECORD_H

#include <stddef.h>

// Name of the batch file, relative to the root of the current drive.
#define DELETE_BATCH_NAME "\\delhavlo.bat"

// The longest name setup writes into the installation folder.
#define LONGEST_INSTALLED_NAME "havlo-config-version.cmake"

// Longest installation folder: every installed file's path (the folder, a
// backslash and LONGEST_INSTALLED_NAME) then stays within the 259
// characters that the platform's ANSI calls and the command interpreter's
// del take; a longer setup path would keep the batch file's loop going.
// The folder dialog's message IDS_DIR_TOO_LONG states the number.
#define RECORDED_FOLDER_LIMIT 232

// The installed setup: the folder and "\setup.exe".
#define SETUP_PATH_LIMIT (RECORDED_FOLDER_LIMIT + 10)

// Room for the longest uninstall string setup writes: a double quote, the
// setup path, a double quote, " /uninstall /quiet" and the terminator.
#define UNINSTALL_STRING_CAPACITY (SETUP_PATH_LIMIT + 21)

// Room for the batch text: five lines of fixed words around three paths of
// at most SETUP_PATH_LIMIT characters and the batch name, each character of
// a path written at most twice (a '%' is doubled), plus the terminator.
#define DELETE_BATCH_CAPACITY 2048

// Whether path, as text, can name a file or folder below a drive root:
// "X:\" followed by at least one character, at most RECORDED_FOLDER_LIMIT
// characters, without a trailing backslash, and without a character that
// cannot stand in a Windows path or that would change the meaning of a line
// of the batch file: no control character (a line break would start a
// command of its own), none of < > " | ? * /, and no ':' but the drive's.
// Everything else (empty, relative, "\x", a bare drive, a drive root, a UNC
// path) is refused, so that the uninstaller never deletes relative to the
// root or the current folder of a drive. Aliases such as "C:\." pass this
// test of the text; the uninstaller also requires the full form of the path
// to be the text itself (install_folder.h).
int IsRecordedPathUsable(const char *path);

// Reduces the recorded uninstall string, in place, to the path between its
// quotes: the opening double quote is dropped and the text ends at the last
// double quote. Returns 1 when the string begins with a double quote and
// has a closing one after it; 0 otherwise, leaving the text unspecified.
int ReduceUninstallString(char *text);

// Whether setupPath is folder's own setup: folder followed by "\setup.exe",
// exactly. The batch file deletes setupPath, so a record naming any other
// file is unusable.
int IsInstalledSetupPath(const char *setupPath, const char *folder);

// Writes the record's uninstall string for the installation in folder into
// out (UNINSTALL_STRING_CAPACITY): the quoted path of its setup.exe and
// " /uninstall", followed by " /quiet" when quiet (the record's
// QuietUninstallString). Returns the length, or 0 (and an empty text) when
// folder is longer than RECORDED_FOLDER_LIMIT.
size_t FormatUninstallString(const char *folder, int quiet, char *out);

// The batch's loop: how many times it tries to delete setup before it gives
// up, and the seconds it waits between two tries.
#define DELETE_BATCH_TRIES 120
#define DELETE_BATCH_PAUSE_SECONDS 1

// Writes the batch text into out (DELETE_BATCH_CAPACITY): lines, each
// ended by CR LF, that try to delete setupPath up to tries times (at least
// once), waiting about pauseSeconds between two tries, then, once it is
// gone, remove folder (only when it is empty), and in either case delete
// the batch file itself. The wait is ping's one echo a second to the
// loopback address, the command interpreter having no wait of its own on
// every version. The loop's counter is the environment variable
// havlo_tries, which the batch sets before it reads it. Every '%' of a path
// is written as "%%", which the command interpreter reads back as one '%',
// so the batch acts on exactly these paths. The paths are copied byte for
// byte: the caller passes them in the code page the interpreter reads.
// Returns the length of the text, or 0 (and an empty text) when setupPath
// is longer than SETUP_PATH_LIMIT or folder than RECORDED_FOLDER_LIMIT.
size_t FormatDeleteBatch(const char *setupPath, const char *folder, unsigned tries,
                         unsigned pauseSeconds, char *out);

#endif
