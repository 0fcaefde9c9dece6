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
// The folder offered first is folderSwitch when given, else the recorded
// installation's, or the default one. Interactively: the licence dialog,
// the folder dialog, the copies; a failed copy names its file and the
// system's reason (IDS_COPY_FILE_FAILED) and asks Retry (the folder dialog
// again, then every copy again) or Cancel. In quiet mode: no dialog, the
// licence taken as accepted, the folder folderSwitch when not empty,
// checked as the dialog checks it (ConfirmInstallFolder), and a failed copy
// ends the run.
// Versions: the installed one is the record's DisplayVersion or, where the
// record is missing, that of the chosen folder's setup.exe when it is this
// product's (ReadProductVersionOf), which makes that folder this
// installation's. The same or an older one is updated (repaired in place);
// a newer one is refused (IDS_NEWER_INSTALLED, SETUP_EXIT_NEWER_INSTALLED)
// before anything is changed, unless downgrade.
// Updating an installation: a service "havlo" that exists is stopped
// before the copies and reconfigured after them; each file that a running
// program holds is replaced as PutFileInPlace says. Then the service is
// started; only once it runs is an installation recorded in another folder
// moved (its folder's installed files removed or scheduled for removal),
// the record rewritten, and the pending deletion of the folder withdrawn.
// A pass whose copy fails, and a service that cannot be registered or
// started, are undone: every file put back as it was (removed when it is
// new), the service's registration put back and the previous build started
// again when it ran (or the new service deleted), a folder the run created
// removed; the log names the call that failed and its code.
// Returns SETUP_EXIT_DONE after IDS_INSTALL_DONE, SETUP_EXIT_RESTART after
// IDS_INSTALL_RESTART when a file was scheduled for the next start or the
// service would not stop (it then runs the old program until that start);
// SETUP_EXIT_CANCELLED when the licence is declined or the folder dialog
// cancelled; SETUP_EXIT_FAILED when the licence is missing, the quiet
// folder is refused, a copy fails and is not retried, or the service cannot
// be registered or started (IDS_SERVICE_NOT_STARTED, or IDS_SERVICE_FAILED
// when not everything could be put back).
int RunInstall(const char *folderSwitch, int downgrade);

#endif
