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

// Opens the file at path (the seed file if empty) for reading as a test
// reads it: sharing read, write and delete access, so that a save of the
// service's that overlaps the read goes through, by replacing the file or
// by writing into it. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE SeedFileOpenShared(const std::string &path = std::string());

// Every byte of the file at path (the seed file if empty), read through
// SeedFileOpenShared; none when it cannot be opened.
std::vector<unsigned char> SeedFileBytes(const std::string &path = std::string());

// The size of the file at path (the seed file if empty) in bytes, or -1
// when it does not exist.
long SeedFileSize(const std::string &path = std::string());

#endif
