#ifndef HAVLO_TESTS_GENERATOR_FAILING_SEED_ACCESS_H
#define HAVLO_TESTS_GENERATOR_FAILING_SEED_ACCESS_H

// The next this many SeedFileRestrict calls fail without applying anything.
extern int SeedFileRestrictFailures;

#endif
