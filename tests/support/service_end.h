// The service of the prefix ended for good, for a test that must leave no
// service running behind it whatever it got to, or must not run beside
// one that a test before it left.
#ifndef HAVLO_TESTS_SUPPORT_SERVICE_END_H
#define HAVLO_TESTS_SUPPORT_SERVICE_END_H

// Asks the service "havlo" of this prefix for a stop and waits for it
// within TEST_SETTLE_MS; a service that has not stopped by then has its
// process killed. Its registration stays. Returns 1 when no process of
// the service runs any more (also when it is not registered or was not
// running), 0 when one still does.
int TestServiceEnd(void);

#endif
