/* see dialog_answer.h */
#include "dialog_answer.h"

#include <gtest/gtest.h>

// Takes one window from appearance to disappearance; a failed ASSERT returns only from this
// function, so a caller must check for the fatal failure itself.
void AnswerDialog(const HostProcess &program, const char *caption, const char *text, int button,
                  const char *screenshot) {
  HWND box = WaitForDialog(program, caption);
  ASSERT_TRUE(box) << "no window \"" << caption << "\"";
  if (text) {
    EXPECT_EQ(MessageBoxText(box), text);
  }
  SaveScreenshot(box, screenshot);
  ASSERT_TRUE(PressButton(box, button));
  ASSERT_TRUE(WaitUntilGone(box));
}
