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

namespace {

// Writes the key at the file's position, cuts the file after it and
// flushes it. Returns 1 when every step succeeded.
int WriteKeyAndFlush(HANDLE file, const unsigned char *key) {
  DWORD written = 0;
  return WriteFile(file, key, SEED_FILE_KEY_BYTES, &written, nullptr) &&
         written == SEED_FILE_KEY_BYTES && SetEndOfFile(file) && FlushFileBuffers(file);
}

int IsDirectory(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Clears the new file's name of what a save would not have left there. A
// plain file of an earlier save stays: creating the new file replaces it.
void ClearNewFileName(const char *fresh) {
  DWORD attributes = GetFileAttributesA(fresh);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attributes & refusing) SetFileAttributesA(fresh, attributes & ~refusing);
  // Fails, and so keeps it, for a directory with contents.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(fresh);
}

// Windows refuses to write or replace a read-only file (Wine replaces
// it); the seed file is the service's own, so the attribute goes.
void ClearReadOnly(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

// The key written over the seed file where it stands, or into a new one
// where none stands; see SeedFileSave.
int RewriteInPlace(const char *path, const unsigned char *key) {
  ClearReadOnly(path);
  HANDLE file = CreateFileA(path, GENERIC_WRITE | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  int saved = SeedFileRestrict(file) && WriteKeyAndFlush(file, key);
  CloseHandle(file);
  return saved;
}

}  // namespace

/* see seed_file.h */
int SeedFileSave(const char *path, const unsigned char *key) {
  char fresh[SEED_FILE_PATH_CHARS];
  SeedFileNewPath(path, fresh);
  ClearNewFileName(fresh);
  HANDLE file = SeedFileOpenForWriting(fresh);
  int written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    written = WriteKeyAndFlush(file, key);
    CloseHandle(file);
  }
  // The old file is replaced in one step, or not at all.
  if (written) ClearReadOnly(path);
  if (written && MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 1;
  }
  DeleteFileA(fresh);
  // A new file that could not be written (its access list, a full disk)
  // says nothing about the old one, which then stays as it is.
  return (written || IsDirectory(fresh)) && RewriteInPlace(path, key);
}

/* see seed_file.h */
int SeedFileRetryDue(const SeedFileRetry *retry, DWORD now) {
  return retry->waitMs == 0 || now - retry->failedAt >= retry->waitMs;
}

/* see seed_file.h */
void SeedFileRetryRecord(SeedFileRetry *retry, int saved, DWORD now) {
  if (saved) {
    retry->waitMs = 0;
    return;
  }
  retry->failedAt = now;
  if (retry->waitMs == 0) {
    retry->waitMs = SEED_FILE_RETRY_FIRST_MS;
  } else if (retry->waitMs < SEED_FILE_RETRY_LAST_MS / 2) {
    retry->waitMs *= 2;
  } else {
    retry->waitMs = SEED_FILE_RETRY_LAST_MS;
  }
}
