// The uninstaller's rule for how long it waits while the service reports
// stop pending. Platform-free, so that both trees test it.
#ifndef HAVLO_SETUP_STOP_WAIT_H
#define HAVLO_SETUP_STOP_WAIT_H

// Polls in a row with the same checkpoint that the wait tolerates; the next
// such poll ends it.
#define STOP_POLLS_WITHOUT_PROGRESS 60

struct StopWait {
  unsigned long checkPoint;  // of the last status seen
  int unchangedPolls;        // polls in a row that showed checkPoint again
};

// Starts a wait at the status seen right after the stop request.
void StopWaitBegin(StopWait *wait, unsigned long checkPoint);

// Takes the checkpoint of the next poll. Returns 0 when the wait gives up:
// this is the 61st poll in a row that shows the same checkpoint as the one
// before it; 1 otherwise. A changed checkpoint starts the count again, so a
// service that keeps advancing it is waited for as long as it does.
int StopWaitPoll(StopWait *wait, unsigned long checkPoint);

#endif
