// The uninstaller: setup started with "/uninstall".
#ifndef HAVLO_SETUP_UNINSTALL_H
#define HAVLO_SETUP_UNINSTALL_H

#include <windows.h>

// Asks the user (IDS_ASK_UNINSTALL), reads the uninstall record into
// InstallPath and the path of the installed setup, stops and deletes the
// service, deletes the installed files and the record, reports the outcome
// (IDS_UNINSTALL_DONE, or IDS_UNINSTALL_PARTIAL when a deletion failed) and
// leaves the installed setup and the folder to DeleteSelfLater.
// Returns setup's exit code: 0 when it ran to its end; 1 when the user
// answers No, and after IDS_UNINSTALL_NO_RECORD when the record cannot be
// opened, its "InstallLocation" is not a folder setup could have installed
// into (IsUsableInstallFolder), or its "UninstallString" does not name that
// folder's setup.exe between double quotes; 1 after the failure message of
// StopAndDeleteService. Nothing is deleted on any path that returns 1.
int Uninstall(void);

// Stops the service "havlo" if it runs, waiting while it stops (StopWaitPoll
// decides when to give up), and deletes it. Asks the service manager for
// GENERIC_WRITE and the service for all access first, so that a user
// without those rights is stopped before anything is touched. Returns 1
// when it is deleted, already marked for deletion, or not installed; 0
// otherwise. *messageId holds the string id of the last step reached
// (IDS_UNINSTALL_NO_MANAGER to IDS_UNINSTALL_NOT_DELETED).
int StopAndDeleteService(UINT *messageId);

// Writes DELETE_BATCH_NAME in the root of the current drive and starts it
// hidden at idle priority: once setup has exited it deletes setupPath,
// then removes folder when it is empty, then itself. The paths are written
// in the OEM code page, which the command interpreter reads, and setupPath
// loses its read-only attribute first. Does nothing (and reports nothing)
// when a path has no OEM form or the batch cannot be written or started.
void DeleteSelfLater(const char *setupPath, const char *folder);

#endif
