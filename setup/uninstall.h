// The uninstaller: setup started with "/uninstall".
#ifndef HAVLO_SETUP_UNINSTALL_H
#define HAVLO_SETUP_UNINSTALL_H

#include <windows.h>

// Asks the user (IDS_ASK_UNINSTALL; not in quiet mode), reads the uninstall
// record into InstallPath and the path of the installed setup, stops and
// deletes the service, deletes the installed files, scheduling for the
// next start each that cannot be deleted now (in use, or the program of a
// service that is still stopping), deletes the record, prepares the batch
// that removes the installed setup and the folder (PrepareSelfDeletion),
// reports the outcome (IDS_UNINSTALL_DONE, or IDS_UNINSTALL_RESTART when a
// file was scheduled or the batch could not be prepared, so that setup.exe
// stays until the next start) and lets the batch run.
// Returns setup's exit code: SETUP_EXIT_DONE, or SETUP_EXIT_RESTART when a
// file was scheduled or there is no batch; SETUP_EXIT_CANCELLED when the
// user answers No; SETUP_EXIT_NOT_INSTALLED after IDS_NOT_INSTALLED when
// there is no record at all; SETUP_EXIT_FAILED after
// IDS_UNINSTALL_NO_RECORD when the record is not usable
// (ReadUninstallRecord), after the failure message of StopAndDeleteService
// (nothing is deleted on these paths), and after IDS_UNINSTALL_PARTIAL when
// a file could be neither deleted nor scheduled: the record and the
// installed setup then stay, so that a later uninstall can finish.
int Uninstall(void);

// Reads the uninstall record: its folder into folder (INSTALL_PATH_CAPACITY)
// and the path of its setup into setupPath (SETUP_PATH_LIMIT + 1). Returns 1
// when the record exists, its "InstallLocation" is a folder setup could have
// installed into (IsUsableInstallFolder) and its "UninstallString" names
// that folder's setup.exe between double quotes; 0 otherwise, the buffers
// then unspecified. The record's other values are not read.
int ReadUninstallRecord(char *folder, char *setupPath);

// The environment variables that set the batch's tries and pause for a
// test (a number each; DELETE_BATCH_TRIES and DELETE_BATCH_PAUSE_SECONDS
// when absent or not a number).
#define DELETE_BATCH_TRIES_VARIABLE "HAVLO_SETUP_BATCH_TRIES"
#define DELETE_BATCH_PAUSE_VARIABLE "HAVLO_SETUP_BATCH_PAUSE"

// Schedules setupPath and folder for deletion at the next start (once:
// an earlier uninstall's entries for them are withdrawn first), then
// writes DELETE_BATCH_NAME in the root of the current drive and creates its
// process, hidden, at idle priority and suspended until StartSelfDeletion:
// once setup has exited it deletes setupPath (trying as FormatDeleteBatch
// says), then removes folder when it is empty, then itself. The paths are
// written in the OEM code page, which the command interpreter reads, and
// setupPath loses its read-only attribute first. Returns 1 when the batch
// stands ready; 0 when a path has no OEM form or the batch cannot be
// written or started (setupPath then stays until the next start).
int PrepareSelfDeletion(const char *setupPath, const char *folder);

// Lets the batch that PrepareSelfDeletion made run, raising setup above
// it; does nothing when there is none.
void StartSelfDeletion(void);

// The record's DisplayVersion (product_version.h) into *version. Returns 1,
// or 0 when there is no record or the value is missing or not a version.
int ReadRecordedVersion(unsigned long long *version);

#endif
