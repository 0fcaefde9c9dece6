/* see stop_wait.h */
#include "setup/stop_wait.h"

#include <assert.h>

/* see stop_wait.h */
void StopWaitBegin(StopWait *wait, unsigned long checkPoint) {
  wait->checkPoint = checkPoint;
  wait->unchangedPolls = 0;
}

/* see stop_wait.h */
int StopWaitPoll(StopWait *wait, unsigned long checkPoint) {
  assert(wait->unchangedPolls >= 0 && wait->unchangedPolls <= STOP_POLLS_WITHOUT_PROGRESS);
  // Any difference counts as progress, so a checkpoint that falls back to a lower value also
  // restarts the count.
  if (checkPoint != wait->checkPoint) {
    wait->checkPoint = checkPoint;
    wait->unchangedPolls = 0;
    return 1;
  }
  // Tested before the increment, so the count stops at 60 and further unchanged polls keep
  // returning 0.
  if (wait->unchangedPolls == STOP_POLLS_WITHOUT_PROGRESS) return 0;
  wait->unchangedPolls++;
  return 1;
}
