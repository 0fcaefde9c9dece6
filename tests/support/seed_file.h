// The seed file as a test reads it from outside, without the product's
// code: the service's is "havlo.dat" in the Windows directory of the
// prefix.
#ifndef HAVLO_TESTS_SUPPORT_SEED_FILE_H
#define HAVLO_TESTS_SUPPORT_SEED_FILE_H

#include <windows.h>

#include <string>
#include <vector>

// The seed file's path in the Windows directory that this program sees.
std::string TestSeedFilePath(void);

// Every byte of the file at path (the seed file if empty); none when it
// cannot be opened.
std::vector<unsigned char> SeedFileBytes(const std::string &path = std::string());

// The size of the file at path (the seed file if empty) in bytes, or -1
// when it does not exist.
long SeedFileSize(const std::string &path = std::string());

#endif
