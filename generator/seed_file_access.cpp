// The seed file's access list. See seed_file.h.
#include "generator/seed_file.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

// Protected (no inherited entries), full access for local system and the
// built-in Administrators, nothing for anyone else.
const char kSeedFileAccess[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";

}  // namespace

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
