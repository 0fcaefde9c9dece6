// The seed file whose saves are counted, for the gatherer's retry
// schedule: the real code, with the public SeedFileSave in front.
#define SeedFileSave RealSeedFileSave
#include "generator/seed_file.cpp"
#undef SeedFileSave

#include "counting_seed_file.h"
#include "tests/support/import_table.h"

namespace {

// Neither count is ever set back, so a caller interested in one stretch compares two readings.
volatile LONG Saves = 0;
volatile LONG WriteThrough = 0;

typedef HANDLE(WINAPI *CreateFileAFunction)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                             DWORD, HANDLE);
// Null while the import is not replaced; otherwise the function that the replacement forwards to.
CreateFileAFunction PlatformCreateFileA = nullptr;
typedef BOOL(WINAPI *MoveFileExAFunction)(LPCSTR, LPCSTR, DWORD);
MoveFileExAFunction PlatformMoveFileExA = nullptr;

// A missing file counts as not read-only, and so does a directory.
bool ReadOnlyFile(LPCSTR name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

BOOL WINAPI WindowsMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if ((flags & MOVEFILE_REPLACE_EXISTING) && to != nullptr && ReadOnlyFile(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return PlatformMoveFileExA(from, to, flags);
}

HANDLE WINAPI WindowsCreateFileA(LPCSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
  DWORD attributes = GetFileAttributesA(name);
  const DWORD hiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // Refused when the file has a hidden or system bit that the caller did not pass: a hidden file
  // (2) opened with FILE_ATTRIBUTE_NORMAL (128) leaves 2 & ~128 = 2, while passing
  // FILE_ATTRIBUTE_HIDDEN leaves 0.
  bool refused = disposition == CREATE_ALWAYS && attributes != INVALID_FILE_ATTRIBUTES &&
                 !(attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & hiddenOrSystem & ~flags);
  if (refused || ((access & (GENERIC_WRITE | GENERIC_ALL)) && ReadOnlyFile(name))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = PlatformCreateFileA(name, access, share, security, disposition, flags, model);
  // Counted only after the platform call, so refused and failed opens stay out.
  if (file != INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) &&
      (flags & FILE_FLAG_WRITE_THROUGH)) {
    InterlockedIncrement(&WriteThrough);
  }
  return file;
}

}  // namespace

// Defined after the #undef, so this one has the public name and the included code keeps the other.
// It counts before saving, so failed saves count too.
int SeedFileSave(const char *path, const unsigned char *key) {
  InterlockedIncrement(&Saves);
  return RealSeedFileSave(path, key);
}

// Exchanging 0 for 0 changes nothing and reads the count atomically.
LONG SeedFileSaves(void) { return InterlockedCompareExchange(&Saves, 0, 0); }

LONG WriteThroughOpens(void) { return InterlockedCompareExchange(&WriteThrough, 0, 0); }

int UseWindowsCreateFileA(void) {
  // A repeated call must not replace again: the saved pointer could become the replacement itself,
  // which would then call itself without end.
  if (PlatformCreateFileA == nullptr) {
    PlatformCreateFileA = reinterpret_cast<CreateFileAFunction>(
        ReplaceImport("kernel32.dll", "CreateFileA", reinterpret_cast<void *>(WindowsCreateFileA)));
  }
  if (PlatformMoveFileExA == nullptr) {
    PlatformMoveFileExA = reinterpret_cast<MoveFileExAFunction>(
        ReplaceImport("kernel32.dll", "MoveFileExA", reinterpret_cast<void *>(WindowsMoveFileExA)));
  }
  return PlatformCreateFileA != nullptr && PlatformMoveFileExA != nullptr;
}

void UsePlatformCreateFileA(void) {
  if (PlatformCreateFileA == nullptr) return;
  RestoreImport("kernel32.dll", reinterpret_cast<void *>(WindowsCreateFileA),
                reinterpret_cast<void *>(PlatformCreateFileA));
  // Cleared only after the import is restored, since the replacement calls through this pointer;
  // null also lets a later call install it again.
  PlatformCreateFileA = nullptr;
  if (PlatformMoveFileExA == nullptr) return;
  RestoreImport("kernel32.dll", reinterpret_cast<void *>(WindowsMoveFileExA),
                reinterpret_cast<void *>(PlatformMoveFileExA));
  PlatformMoveFileExA = nullptr;
}
