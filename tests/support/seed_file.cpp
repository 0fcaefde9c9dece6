/* see seed_file.h */
#include "tests/support/seed_file.h"

std::string TestSeedFilePath(void) {
  char directory[MAX_PATH];
  UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  // 0 means failure; for a buffer that is too small the call returns the size it needs, which is
  // no length of a path.
  if (length == 0 || length >= sizeof directory) return std::string();
  return std::string(directory, length) + "\\havlo.dat";
}

HANDLE SeedFileOpenShared(const std::string &path) {
  std::string at = path.empty() ? TestSeedFilePath() : path;
  // OPEN_EXISTING makes a missing file an error instead of creating an empty one.
  return CreateFileA(at.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

std::vector<unsigned char> SeedFileBytes(const std::string &path) {
  HANDLE file = SeedFileOpenShared(path);
  std::vector<unsigned char> bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  unsigned char buffer[256];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes: a file of 300 bytes takes reads of 256,
  // 44 and 0. An empty file thus gives the same empty result as one that cannot be opened.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  CloseHandle(file);
  return bytes;
}

long SeedFileSize(const std::string &path) {
  std::string at = path.empty() ? TestSeedFilePath() : path;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(at.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (long)data.nFileSizeLow;
}
