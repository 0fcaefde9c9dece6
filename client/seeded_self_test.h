// The generator's known-answer self-test as HavloSeededRandomBytes runs
// it at its first use: the one place it is called through, so that a
// test build of the library can link a failing one in its place.
#ifndef HAVLO_CLIENT_SEEDED_SELF_TEST_H
#define HAVLO_CLIENT_SEEDED_SELF_TEST_H

// 1 when every known answer matched, else 0.
int SeededSelfTest(void);

#endif
