// What the installation leaves with the system besides its files: the
// uninstall record, and the service "havlo" with the service manager.
// Neither operation shows a message.
#ifndef HAVLO_SETUP_REGISTRATION_H
#define HAVLO_SETUP_REGISTRATION_H

// The program that the service runs, formatted with the Windows directory;
// the service's names are those of protocol/havlo_protocol.h.
#define SETUP_SERVICE_PROGRAM_FORMAT "%s\\system32\\havlo.exe"

// The uninstall record, a key under HKEY_LOCAL_MACHINE: the parent key of
// the list of uninstallable programs, the record's own name, and its path.
#define UNINSTALL_LIST_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define UNINSTALL_RECORD_NAME "havlo"
#define UNINSTALL_RECORD_KEY UNINSTALL_LIST_KEY "\\" UNINSTALL_RECORD_NAME

// Records the installation in InstallPath (without trailing backslash):
// "DisplayName" "havlo", "InstallLocation" InstallPath, "UninstallString"
// the quoted path of the installed setup.exe followed by " /uninstall",
// all REG_SZ, written in this order over whatever the record held.
// Returns 1 when the record's key could be created or opened, whether or
// not each value could be written; 0 otherwise (nothing recorded).
int RegisterUninstallEntry(void);

// Registers the service program of the system directory as the service
// "havlo" (own process, automatic start, normal error control, local
// system, display name "HAVLO", description string IDS_SERVICE_DESCRIPTION),
// starts it and waits while it reports progress in its start. Returns 1
// when the service was created, whatever became of its description and
// its start; 0 when the service manager cannot be opened or the service
// cannot be created, also because a service of that name exists.
int CreateAndStartService(void);

#endif
