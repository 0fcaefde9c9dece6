// The install sequence: licence, folder, copies, registrations, result.
#ifndef HAVLO_SETUP_INSTALL_H
#define HAVLO_SETUP_INSTALL_H

// Remembers the process's current directory as the folder that every copy
// takes its sources from, as absolute paths, so that a later change of the
// current directory (the folder picker moves it on Wine) cannot redirect
// them. Called by the entry point before any dialog. Returns 1, or 0 when
// the current directory cannot be read or is too long.
int RememberSourceFolder(void);

// Runs the install sequence and returns setup's exit code (setup_state.h).
// The folder offered first is the recorded installation's, or the default
// one. Interactively: the licence dialog, the folder dialog, the copies;
// a failed copy names its file and the system's reason (IDS_COPY_FILE_FAILED)
// and asks Retry (the folder dialog again, then every copy again) or Cancel.
// In quiet mode: no dialog, the licence taken as accepted, the folder
// folderSwitch when not empty, checked as the dialog checks it
// (ConfirmInstallFolder), and a failed copy ends the run.
// Updating an installation: a service "havlo" that exists is stopped
// before the copies and reconfigured after them; each file that a running
// program holds is replaced as PutFileInPlace says; an installation
// recorded in another folder is moved, its folder's installed files
// removed (or scheduled for removal) after the copies. Then the record is
// rewritten and the service started.
// Returns SETUP_EXIT_DONE after IDS_INSTALL_DONE, SETUP_EXIT_RESTART after
// IDS_INSTALL_RESTART when a file was scheduled for the next start or the
// service would not stop (it then runs the old program until that start);
// SETUP_EXIT_CANCELLED when the licence is declined or the folder dialog
// cancelled; SETUP_EXIT_FAILED when the licence is missing, the quiet
// folder is refused, a copy fails and is not retried, or the service cannot
// be registered (IDS_SERVICE_FAILED). Nothing copied or recorded is rolled
// back; a service stopped for the update is started again after a failed
// copy.
int RunInstall(const char *folderSwitch);

#endif
