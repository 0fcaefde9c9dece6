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

// The folder of the installation that the uninstall record names (when
// the record is usable, uninstall.h), empty when there is none. Read by
// the installer before its dialogs.
extern char RecordedPath[INSTALL_PATH_CAPACITY];

// The folder this run has copied into (a pass that failed and may be
// retried), empty before the first copy: what setup copied there is its
// own, not the user's.
extern char CopiedPath[INSTALL_PATH_CAPACITY];

// The folder this run created (the folder dialog's Yes, or /quiet with a
// missing folder), empty when it created none: a run that fails removes
// it again once it is empty.
extern char CreatedPath[INSTALL_PATH_CAPACITY];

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

// setup's exit codes, those of Windows Installer that deployment tools read
// ("MsiExec.exe and InstMsi.exe Error Messages"): done; cancelled by the
// user (licence declined, folder dialog cancelled, uninstall answered No);
// failed; done, but a restart finishes it; another setup is running;
// nothing to uninstall; a newer version is installed; the command line
// cannot be read.
#define SETUP_EXIT_DONE 0
#define SETUP_EXIT_CANCELLED ERROR_INSTALL_USEREXIT
#define SETUP_EXIT_FAILED ERROR_INSTALL_FAILURE
#define SETUP_EXIT_RESTART ERROR_SUCCESS_REBOOT_REQUIRED
#define SETUP_EXIT_BUSY ERROR_INSTALL_ALREADY_RUNNING
#define SETUP_EXIT_NOT_INSTALLED ERROR_UNKNOWN_PRODUCT
#define SETUP_EXIT_NEWER_INSTALLED ERROR_PRODUCT_VERSION
#define SETUP_EXIT_BAD_COMMAND_LINE ERROR_INVALID_COMMAND_LINE

// 1 in an unattended run (/quiet): no window is shown, every message goes
// to the log only and is answered as SetupMessage says. Set by the entry
// point before anything else runs.
extern int SetupQuiet;

// Every message setup shows goes through here: the caption and text go to
// the log (setup_log.h) as one line, then a message box owned by owner (0
// for none) shows them in the given MessageBoxA style, and its button is
// returned (0 when the box could not be shown). In quiet mode no box is
// shown and the answer is the one an unattended run means: Yes to a Yes/No
// question (create the folder, uninstall), Cancel to Retry/Cancel, OK
// otherwise. The answer of a box that offers a choice is logged on the
// question's line, "(answered Yes)".
int SetupMessage(HWND owner, const char *text, const char *caption, UINT style);

// SetupMessage with string textId as text and string captionId as caption,
// each cut to 255 characters.
int ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT style);

// SetupMessage with string formatId, filled by wsprintfA with the given
// texts (at most 1024 characters in all), as text.
int ShowFormattedMessage(HWND owner, UINT formatId, UINT captionId, UINT style, ...);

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
