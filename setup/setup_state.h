// What every part of the installer shares: the module handle, the
// installation folder, the files to copy, and message boxes whose text and
// caption come from the string table (resource.h).
#ifndef HAVLO_SETUP_SETUP_STATE_H
#define HAVLO_SETUP_SETUP_STATE_H

#include <windows.h>

// A path of at most 260 characters plus its terminator.
#define INSTALL_PATH_CAPACITY 261

// A string-table text as the installer loads it: at most 255 characters
// plus the terminator; LoadStringA cuts longer ones.
#define RESOURCE_TEXT_CAPACITY 256

// The module that holds the dialog templates and the string table. The
// entry point stores it before it looks at its command line; everything
// that loads a resource reads it from here.
extern HINSTANCE SetupInstance;

// The installation folder, empty at start. The folder dialog shows it and
// overwrites it, as typed, at every press of its Install button.
extern char InstallPath[INSTALL_PATH_CAPACITY];

// The files that go into the installation folder, in copy order, ended by
// an empty entry. Each is taken from the current directory and copied to
// InstallPath, a backslash and the same name. Both import libraries
// (havlo.lib for x86, havlo64.lib for x64) and the CMake package files go in
// on any Windows, since a 32-bit machine may build x64 programs. No name is
// longer than LONGEST_INSTALLED_NAME (uninstall_record.h).
extern const char *const CopyList[];

// A copy from the current directory into the system directory: the source
// name and the destination format, filled with the Windows directory.
struct SystemCopy {
  const char *source;
  const char *destinationFormat;
};

// The client library and the service program, copied after CopyList; ended
// by an entry whose source is 0.
extern const SystemCopy SystemCopies[];

// On 64-bit Windows (setup, a 32-bit program, then runs under WoW64) the x64
// client library goes in as well: the DLL, from the current directory's x64
// folder, into the native system directory, where 64-bit programs load it
// from, copied after SystemCopies. A 32-bit program that names system32 is
// redirected to SysWOW64; the Sysnative alias of the Windows directory
// reaches the native one. The list ends with an entry whose source is 0;
// the uninstaller deletes the same files.
extern const SystemCopy Wow64SystemCopies[];

// 1 when setup runs under WoW64, on 64-bit Windows; 0 on 32-bit Windows
// (and when the system cannot tell).
int RunningOnWow64(void);

// Shows a message box owned by owner (0 for none) with string textId as text
// and string captionId as caption, each cut to 255 characters, in the given
// MessageBoxA style. Returns the button MessageBoxA reports (0 when the box
// could not be shown).
int ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT style);

// Sets InstallPath to "Program Files\HAVLO\" on the drive of the Windows
// directory, e.g. C:\Program Files\HAVLO\ for C:\WINNT (trailing backslash
// included). When the Windows directory cannot be read or does not begin
// with a drive root ("X:\"), InstallPath is left empty rather than guessed.
void SetDefaultInstallPath(void);

// The rule of SetDefaultInstallPath on a given Windows directory: writes the
// default folder into out (INSTALL_PATH_CAPACITY characters) and returns 1,
// or writes an empty text and returns 0 when windowsDir is not a path that
// begins with "X:\".
int FormatDefaultInstallPath(const char *windowsDir, char *out);

#endif
