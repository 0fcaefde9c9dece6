// The bounds every Windows test waits within. They are generous: a wait
// ends on its event long before, and the bound only turns a hang into a
// failure, also on a machine that many test programs share.
#ifndef HAVLO_TESTS_SUPPORT_BOUNDS_H
#define HAVLO_TESTS_SUPPORT_BOUNDS_H

// For whatever ends on an event: a thread, a process, a reply, a state.
#define TEST_SETTLE_MS 30000

// For what a program under test does with its dialogs: show one, close
// one, answer a message, end.
#define DRIVER_WAIT_MS 15000

// For what takes long by its nature on a loaded machine: bytes from an
// emptied reservoir, a reservoir filled by the real gatherer, a whole case
// under a watchdog.
#define TEST_LONG_MS 120000

// For bytes from the real service, which arrive slowly under Wine once the
// reservoir is empty, below a byte a second on a loaded machine (the
// service benchmark measures the rate): a request of count bytes, such as
// a test asks, waits TEST_BYTES_MS and half a second a byte on top.
#define TEST_BYTES_MS 120000
#define TEST_BYTES_BOUND_MS(count) (TEST_BYTES_MS + (DWORD)(count) * 500u)

// For a polled state, how long one look waits before the next.
#define TEST_POLL_MS 1

#endif
