// What the system does at its next start (MoveFileEx's page), as the
// installer tests read it: the pairs of PendingFileRenameOperations.
#ifndef HAVLO_TESTS_SETUP_SCHEDULED_OPERATIONS_H
#define HAVLO_TESTS_SETUP_SCHEDULED_OPERATIONS_H

#include <string>
#include <vector>

// Each pair as "delete \??\PATH" or "move \??\FROM !\??\TO".
std::vector<std::string> ScheduledOperations();
// Whether operation, compared without regard to case, is among them.
bool IsScheduled(const std::string &operation);
// The one operation that begins with prefix (without regard to case), or
// "" when there is not exactly one.
std::string OnlyScheduled(const std::string &prefix);
// Withdraws them all: a prefix of the tests' own holds no others.
void ClearScheduledOperations();
// Deletes the temporary files setup leaves in folder (renamed aside, or
// waiting to replace a file at the next start); returns how many there
// were.
int DeleteTemporaryFilesIn(const std::string &folder);

#endif
