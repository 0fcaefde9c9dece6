// The log of an unattended run (/log="FILE"): one line per step, and the
// text of every message setup shows or, in quiet mode, would have shown.
#ifndef HAVLO_SETUP_SETUP_LOG_H
#define HAVLO_SETUP_SETUP_LOG_H

// Creates the file at path (replacing one that exists) as the log of this
// run. Returns 1, or 0 when it cannot be created (nothing is logged then).
int OpenSetupLog(const char *path);

// Appends one line, formatted as by wsprintfA (at most 1024 characters) and
// ended by CR LF, to the log; does nothing when no log is open. Every line
// is written through at once, so a run that is ended from outside leaves
// what it did so far.
void SetupLog(const char *format, ...);

// Closes the log, if one is open.
void CloseSetupLog(void);

#endif
