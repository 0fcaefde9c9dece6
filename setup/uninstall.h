// The uninstaller: setup started with "/uninstall".
#ifndef HAVLO_SETUP_UNINSTALL_H
#define HAVLO_SETUP_UNINSTALL_H

#include <windows.h>

// Asks the user (IDS_ASK_UNINSTALL; not in quiet mode), reads the uninstall
// record into InstallPath and the path of the installed setup, stops and
// deletes the service, deletes the installed files, scheduling for the
// next start each that cannot be deleted now (in use, or the program of a
// service that is still stopping), deletes the record, reports the outcome
// (IDS_UNINSTALL_DONE, or IDS_UNINSTALL_RESTART when a file was scheduled)
// and leaves the installed setup and the folder to DeleteSelfLater.
// Returns setup's exit code: SETUP_EXIT_DONE, or SETUP_EXIT_RESTART when a
// file was scheduled; SETUP_EXIT_CANCELLED when the user answers No;
// SETUP_EXIT_FAILED after IDS_UNINSTALL_NO_RECORD when the record is not
// usable (ReadUninstallRecord), after the failure message of
// StopAndDeleteService (nothing is deleted on these paths), and after
// IDS_UNINSTALL_PARTIAL when a file could be neither deleted nor scheduled:
// the record and the installed setup then stay, so that a later uninstall
// can finish.
int Uninstall(void);

// Reads the uninstall record: its folder into folder (INSTALL_PATH_CAPACITY)
// and the path of its setup into setupPath (SETUP_PATH_LIMIT + 1). Returns 1
// when the record exists, its "InstallLocation" is a folder setup could have
// installed into (IsUsableInstallFolder) and its "UninstallString" names
// that folder's setup.exe between double quotes; 0 otherwise, the buffers
// then unspecified. The record's other values are not read.
int ReadUninstallRecord(char *folder, char *setupPath);

// Stops the service "havlo" if it runs, waiting while it stops (StopWaitPoll
// decides when to give up), and deletes it. Asks the service manager for
// GENERIC_WRITE and the service for all access first, so that a user
// without those rights is stopped before anything is touched. Returns 1
// when it is deleted, already marked for deletion, or not installed; 0
// otherwise. *messageId holds the string id of the last step reached
// (IDS_UNINSTALL_NO_MANAGER to IDS_UNINSTALL_NOT_DELETED).
int StopAndDeleteService(UINT *messageId);

// The environment variables that set the batch's tries and pause for a
// test (a number each; DELETE_BATCH_TRIES and DELETE_BATCH_PAUSE_SECONDS
// when absent or not a number).
#define DELETE_BATCH_TRIES_VARIABLE "HAVLO_SETUP_BATCH_TRIES"
#define DELETE_BATCH_PAUSE_VARIABLE "HAVLO_SETUP_BATCH_PAUSE"

// Schedules setupPath and folder for deletion at the next start, then
// writes DELETE_BATCH_NAME in the root of the current drive and starts it
// hidden at idle priority: once setup has exited it deletes setupPath
// (trying as FormatDeleteBatch says), then removes folder when it is
// empty, then itself. The paths are written in the OEM code page, which
// the command interpreter reads, and setupPath loses its read-only
// attribute first. Writes and starts no batch (and reports nothing) when a
// path has no OEM form or the batch cannot be written or started; the
// deletions at the next start are scheduled all the same.
void DeleteSelfLater(const char *setupPath, const char *folder);

#endif
