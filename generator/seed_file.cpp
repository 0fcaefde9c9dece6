// The seed file. See seed_file.h.
#include "generator/seed_file.h"

#include <aclapi.h>
#include <sddl.h>
#include <string.h>

namespace {

const char kSeedFileName[] = "\\havlo.dat";
// Protected (no inherited entries), full access for local system and the
// built-in Administrators, nothing for anyone else.
const char kSeedFileAccess[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";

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
HANDLE SeedFileOpenForReading(const char *path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

/* see seed_file.h */
PSECURITY_DESCRIPTOR SeedFileDescriptor(void) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kSeedFileAccess, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

/* see seed_file.h */
int SeedFileRestrict(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = SeedFileDescriptor();
  if (descriptor == nullptr) return 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  int applied = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                SetSecurityInfo(file, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return applied;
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
