// Answering one dialog or message box of a program under test, with
// GoogleTest's checks: what the end-to-end installer tests do at every step.
#ifndef HAVLO_TESTS_SETUP_DIALOG_ANSWER_H
#define HAVLO_TESTS_SETUP_DIALOG_ANSWER_H

#include "dialog_driver.h"

// Waits for the dialog or box of program with caption, saves its
// screenshot, checks the text of a box (unless text is null), presses
// button and waits until it is gone; a fatal failure when any step fails.
void AnswerDialog(const HostProcess &program, const char *caption, const char *text, int button,
                  const char *screenshot);

#endif
