// Saves what the screen shows of a window as a PNG file, so that a person
// can look at the dialogs the tests drove.
#ifndef HAVLO_TESTS_SETUP_SCREENSHOT_H
#define HAVLO_TESTS_SETUP_SCREENSHOT_H

#include <windows.h>

// Captures the screen area of window (of any process) once its pixels hold
// still, for two seconds at the most, and writes it to path. Returns 1 on
// success, 0 when the capture or the file failed.
int SaveWindowScreenshot(HWND window, const char *path);

#endif
