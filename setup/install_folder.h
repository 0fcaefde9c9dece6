// Which folders setup installs into and the uninstaller acts on, and how
// their paths reach the batch file. The folder dialog and the uninstaller
// apply the same rule, so every installation setup completes is one that
// "setup.exe /uninstall" can remove.
#ifndef HAVLO_SETUP_INSTALL_FOLDER_H
#define HAVLO_SETUP_INSTALL_FOLDER_H

#include <stddef.h>

// Whether folder (without trailing backslash) can be the installation
// folder: its text passes IsRecordedPathUsable (uninstall_record.h); it is
// its own full, normalised form (GetFullPathNameA gives it back unchanged),
// so that "C:\.", "<folder>\x\..\..", doubled or forward slashes and a
// trailing blank or dot, which the platform would read as another folder
// (a drive root among them), are refused; and each of its characters has an
// exact counterpart in the OEM code page, in which the command interpreter
// reads the batch file (ToOemPath).
int IsUsableInstallFolder(const char *folder);

// Why folder (without trailing backslash) cannot be the installation
// folder, as the string-table id of the text that names the cause: not a
// full path from its drive on, longer than RECORDED_FOLDER_LIMIT, a
// character that cannot stand in a path, a device name (CON, NUL, COM1 and
// the like, which the platform reads as the device), not in its normalised
// form, or a character without an OEM counterpart. 0 when it can be
// (exactly when IsUsableInstallFolder holds).
unsigned InstallFolderRefusal(const char *folder);

// Writes path, given in the ANSI code page, into out (capacity bytes) in the
// OEM code page. Returns 1, or 0 when a character has no exact counterpart
// there (a best-fit substitute could name another file) or out is too small.
int ToOemPath(const char *path, char *out, size_t capacity);

#endif
