// The seed file. See seed_file.h.
#include "generator/seed_file.h"

#include <string.h>

namespace {

const char kSeedFileName[] = "\\havlo.dat";
// The new file of a save, beside the seed file: same length, so that it
// fits wherever the seed file's path does.
const char kNewFileExtension[] = "new";

}  // namespace

/* see seed_file.h */
int SeedFilePath(char *path) {
  char directory[SEED_FILE_PATH_CHARS];
  UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  return SeedFilePathJoin(directory, length, path);
}

/* see seed_file.h */
int SeedFilePathJoin(const char *windowsDirectory, UINT length, char *path) {
  path[0] = '\0';
  if (length == 0 || length + sizeof kSeedFileName > SEED_FILE_PATH_CHARS) return 0;
  memcpy(path, windowsDirectory, length);
  memcpy(path + length, kSeedFileName, sizeof kSeedFileName);
  return 1;
}

/* see seed_file.h */
void SeedFileNewPath(const char *path, char *fresh) {
  size_t length = strlen(path);
  memcpy(fresh, path, length + 1);
  memcpy(fresh + length - (sizeof kNewFileExtension - 1), kNewFileExtension,
         sizeof kNewFileExtension - 1);
}

/* see seed_file.h */
HANDLE SeedFileOpenForReading(const char *path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

/* see seed_file.h */
HANDLE SeedFileOpenForWriting(const char *path) {
  PSECURITY_DESCRIPTOR descriptor = SeedFileDescriptor();
  if (descriptor == nullptr) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  HANDLE file = CreateFileA(path, GENERIC_WRITE | WRITE_DAC, 0, &attributes, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return file;
  // CREATE_ALWAYS keeps the access list of a file that already existed.
  if (GetLastError() == ERROR_ALREADY_EXISTS && !SeedFileRestrict(file)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

/* see seed_file.h */
int SeedFileSave(const char *path, const unsigned char *key) {
  char fresh[SEED_FILE_PATH_CHARS];
  SeedFileNewPath(path, fresh);
  HANDLE file = SeedFileOpenForWriting(fresh);
  int saved = 0;
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    saved = WriteFile(file, key, SEED_FILE_KEY_BYTES, &written, nullptr) &&
            written == SEED_FILE_KEY_BYTES && FlushFileBuffers(file);
    CloseHandle(file);
  }
  // The old file is replaced in one step, or not at all.
  if (saved) {
    saved = MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!saved) DeleteFileA(fresh);
  return saved;
}
