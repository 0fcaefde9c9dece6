// What the installation leaves with the system besides its files: the
// uninstall record, and the service "havlo" with the service manager.
// Only the stop wait shows a message, when it gives up.
#ifndef HAVLO_SETUP_REGISTRATION_H
#define HAVLO_SETUP_REGISTRATION_H

#include <windows.h>

#include "setup/service_registration.h"
#include "setup/setup_state.h"

// The program that the service runs, formatted with the Windows directory;
// the service's names are those of protocol/havlo_protocol.h.
#define SETUP_SERVICE_PROGRAM_FORMAT "%s\\system32\\havlo.exe"

// The uninstall record, a key under HKEY_LOCAL_MACHINE: the parent key of
// the list of uninstallable programs, the record's own name, and its path.
#define UNINSTALL_LIST_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define UNINSTALL_RECORD_NAME "havlo"
#define UNINSTALL_RECORD_KEY UNINSTALL_LIST_KEY "\\" UNINSTALL_RECORD_NAME

// Records the installation in InstallPath (without trailing backslash),
// all written over whatever the record held, in this order: "DisplayName"
// "havlo", "InstallLocation" InstallPath, "UninstallString" and
// "QuietUninstallString" (FormatUninstallString), "DisplayVersion"
// HAVLO_VERSION_STRING, "Publisher" HAVLO_COMPANY_NAME, "DisplayIcon" the
// installed setup.exe, "InstallDate" today as YYYYMMDD, all REG_SZ; then
// "EstimatedSize" estimatedSizeKb, "NoModify" and "NoRepair" 1, REG_DWORD.
// Returns 1 when the record's key could be created or opened, whether or
// not each value could be written; 0 otherwise (nothing recorded).
int RegisterUninstallEntry(DWORD estimatedSizeKb);

// What InstallService did.
enum ServiceSetup {
  SERVICE_SETUP_FAILED,       // not created nor reconfigured
  SERVICE_SETUP_RUNNING,      // registered and started (or start pending)
  SERVICE_SETUP_NOT_STARTED,  // registered, but it would not start
};

// Registers the service program of the system directory as the service
// "havlo" (RegisterService, service_registration.h); then starts it and
// waits while it reports progress in its start. A service that is
// stopped once the wait ends has not started; one that still runs (it
// would not stop for the update) counts as running. *failure names the call that
// failed (for a service that stopped in its start, "QueryServiceStatus"
// with the service's exit code) and is logged.
int InstallService(ServiceFailure *failure);

// The service "havlo" as it stood before this run changed it, so that a
// run that fails can put it back.
struct ServiceBackup {
  int existed;  // registered
  int running;  // running or start pending
  DWORD serviceType, startType, errorControl;
  char program[INSTALL_PATH_CAPACITY + 32];
  char account[INSTALL_PATH_CAPACITY];
  char displayName[INSTALL_PATH_CAPACITY];
};

// Records the service's registration and state into backup. Returns 1, or 0
// when the service manager or the service cannot be asked (backup then
// says the service did not exist).
int SaveService(ServiceBackup *backup);

// Puts the service back as backup says: one that did not exist is stopped
// and deleted; one that did gets its registration back and is started
// again when it ran. Logs each step; returns 1 when all succeeded.
int RestoreService(const ServiceBackup *backup);

// Stops the service "havlo" if it is installed and runs, and waits while it
// stops (StopWaitPoll decides when to give up; the messages of the wait are
// the uninstaller's). Returns 1 when it is stopped or not installed; 0 when
// the manager or the service cannot be opened, or the service refused the
// stop or was still stopping when the wait gave up.
int StopInstalledService(void);

// Whether a service "havlo" is registered.
int ServiceIsInstalled(void);

// The stop wait after an accepted stop request, with the uninstaller's
// messages when the wait gives up.
void AwaitServiceStop(SC_HANDLE service);

// Stops the service "havlo" if it runs, waiting while it stops (StopWaitPoll
// decides when to give up), and deletes it. Asks the service manager for
// GENERIC_WRITE and the service for all access first, so that a user
// without those rights is stopped before anything is touched. Returns 1
// when it is deleted, already marked for deletion, or not installed; 0
// otherwise. *messageId holds the string id of the last step reached
// (IDS_UNINSTALL_NO_MANAGER to IDS_UNINSTALL_NOT_DELETED).
int StopAndDeleteService(UINT *messageId);

#endif
