// When the uninstaller's stop wait gives up.
#include <gtest/gtest.h>

#include "setup/stop_wait.h"

// Polls that all show the first checkpoint: the 61st ends the wait.
TEST(StopWait, GivesUpAtTheSixtyFirstPollWithoutProgress) {
  StopWait wait;
  StopWaitBegin(&wait, 7);
  for (int poll = 1; poll <= 60; poll++) ASSERT_EQ(StopWaitPoll(&wait, 7), 1) << poll;
  EXPECT_EQ(StopWaitPoll(&wait, 7), 0);
}

// A changed checkpoint starts the count again, however late it comes; a
// checkpoint that goes back also counts as a change.
TEST(StopWait, EveryChangeOfTheCheckpointStartsTheCountAgain) {
  StopWait wait;
  StopWaitBegin(&wait, 0);
  unsigned long checkPoint = 0;
  for (int round = 0; round < 5; round++) {
    for (int poll = 1; poll <= 60; poll++) ASSERT_EQ(StopWaitPoll(&wait, checkPoint), 1);
    checkPoint = round % 2 ? checkPoint - 1 : checkPoint + 3;
    ASSERT_EQ(StopWaitPoll(&wait, checkPoint), 1) << "round " << round;
  }
  for (int poll = 1; poll <= 60; poll++) ASSERT_EQ(StopWaitPoll(&wait, checkPoint), 1);
  EXPECT_EQ(StopWaitPoll(&wait, checkPoint), 0);
}

// The count is of polls in a row: a poll that changes the checkpoint right
// after the start is progress too.
TEST(StopWait, ProgressOnTheFirstPollIsProgress) {
  StopWait wait;
  StopWaitBegin(&wait, 1);
  EXPECT_EQ(StopWaitPoll(&wait, 2), 1);
  for (int poll = 1; poll <= 60; poll++) ASSERT_EQ(StopWaitPoll(&wait, 2), 1) << poll;
  EXPECT_EQ(StopWaitPoll(&wait, 2), 0);
}
