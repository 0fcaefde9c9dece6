// The install sequence: licence, folder, copies, registrations, result.
#ifndef HAVLO_SETUP_INSTALL_H
#define HAVLO_SETUP_INSTALL_H

// Remembers the process's current directory as the folder that every copy
// takes its sources from, as absolute paths, so that a later change of the
// current directory (the folder picker moves it on Wine) cannot redirect
// them. Called by the entry point before any dialog. Returns 1, or 0 when
// the current directory cannot be read or is too long.
int RememberSourceFolder(void);

// Runs the install sequence and returns setup's exit code: 0 after
// "Installation completed successfully!", 1 when the licence is declined
// or missing, the folder dialog is cancelled, Cancel answers a failed copy
// (IDS_COPY_FAILED; Retry brings the folder dialog back and then repeats
// every copy), or the service cannot be registered (IDS_SERVICE_FAILED).
// Nothing copied or recorded is rolled back.
int RunInstall(void);

#endif
