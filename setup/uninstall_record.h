// The uninstall record's paths as the uninstaller takes them apart and
// hands them to its batch file. Platform-free, so that both trees test it.
#ifndef HAVLO_SETUP_UNINSTALL_RECORD_H
#define HAVLO_SETUP_UNINSTALL_RECORD_H

#include <stddef.h>

// Name of the batch file, relative to the root of the current drive.
#define DELETE_BATCH_NAME "\\delhavlo.bat"

// Room for the batch text: five lines of fixed words around three paths of
// at most 260 characters and the batch name, each character of a path
// written at most twice (a '%' is doubled), plus the terminator.
#define DELETE_BATCH_CAPACITY 2048

// Whether path names a file or folder below a drive root: "X:\" followed by
// at least one character, without a trailing backslash and without a
// double quote (which would end the quoting in the batch file). Everything
// else (empty, relative, "\x", a bare drive, a drive root, a UNC path) is
// refused, so that the uninstaller never deletes relative to the root or
// the current folder of a drive.
int IsRecordedPathUsable(const char *path);

// Reduces the recorded uninstall string, in place, to the path of the
// installed setup: the opening double quote is dropped and the text ends
// at the last double quote. Returns 1 when the string begins with a double
// quote and has a closing one after it and the path between them is usable
// (IsRecordedPathUsable); 0 otherwise, leaving the text unspecified.
int ReduceUninstallString(char *text);

// Writes the batch text into out (DELETE_BATCH_CAPACITY): five lines, each
// ended by CR LF, that delete setup until it is gone, remove folder (only
// when it is empty), then delete the batch file itself. Every '%' of a path
// is written as "%%", which the command interpreter reads back as one '%',
// so the batch acts on exactly these paths. Returns the length of the text,
// or 0 (and an empty text) when a path is longer than 260 characters.
size_t FormatDeleteBatch(const char *setupPath, const char *folder, char *out);

#endif
