/* see installed_files.h */
#include "setup/installed_files.h"

#include <stdlib.h>
#include <string.h>

#include "havlo_version.h"
#include "setup/product_version.h"
#include "setup/setup_log.h"

namespace {

// Prefix of the temporary names setup gives files it renames aside or
// copies in beside their destination.
const char kTemporaryPrefix[] = "hvl";

// The registry value the system reads at its start (MoveFileEx's page):
// pairs of an NT path and either an empty text (delete) or the new name.
const char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";
const char kNtPrefix[] = "\\??\\";

// A file this run put in place, and how to put back what was there.
struct PlacedFile {
  char path[INSTALLED_PATH_CAPACITY];
  char backup[INSTALLED_PATH_CAPACITY];  // a copy of the file it replaced; empty: none
  int existed;                           // a file stood at path before
  int outcome;                           // FILE_DONE or FILE_AT_NEXT_START
};

PlacedFile Placed[INSTALLED_FILE_LIMIT];
int PlacedCount;

// The errors of a file that a running program holds.
int IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// A new empty file with a temporary name in the folder of path; its name
// into temporary (INSTALLED_PATH_CAPACITY). Returns 1, or 0 when none could
// be made.
int MakeTemporaryBeside(const char *path, char *temporary) {
  char folder[INSTALLED_PATH_CAPACITY];
  memcpy(folder, path, strlen(path) + 1);
  char *slash = strrchr(folder, '\\');
  if (slash == nullptr) return 0;
  *slash = 0;
  return GetTempFileNameA(folder, kTemporaryPrefix, 0, temporary) != 0;
}

int RenameAsideAndCopy(const char *source, const char *destination) {
  char aside[INSTALLED_PATH_CAPACITY];
  if (!MakeTemporaryBeside(destination, aside)) return 0;
  if (!MoveFileExA(destination, aside, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(aside);
    return 0;
  }
  if (!CopyFileA(source, destination, FALSE)) {
    MoveFileExA(aside, destination, MOVEFILE_REPLACE_EXISTING);
    return 0;
  }
  if (!DeleteFileA(aside)) ScheduleAtNextStart(aside, nullptr);
  return 1;
}

int ReplaceAtNextStart(const char *source, const char *destination) {
  char incoming[INSTALLED_PATH_CAPACITY];
  if (!MakeTemporaryBeside(destination, incoming)) return 0;
  if (CopyFileA(source, incoming, FALSE) && ScheduleAtNextStart(incoming, destination)) {
    return 1;
  }
  DeleteFileA(incoming);
  return 0;
}

// Whether path begins with the folder windowsDir\name and a backslash,
// without regard to case; its rest then at *rest.
int IsBelow(const char *path, const char *windowsDir, const char *name, const char **rest) {
  char folder[INSTALL_PATH_CAPACITY + 16];
  int length = wsprintfA(folder, "%s\\%s\\", windowsDir, name);
  if ((int)strlen(path) < length || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, length,
                                                   folder, length) != CSTR_EQUAL) {
    return 0;
  }
  *rest = path + length;
  return 1;
}

// The name under which the system finds path at its next start, into out
// (INSTALLED_PATH_CAPACITY). The operations are carried out by a native
// program, which sees neither the redirection of system32 to SysWOW64 that
// a 32-bit program's calls go through, nor the Sysnative alias, and
// MoveFileEx records the names as given (measured under Wine); so on 64-bit
// Windows the two system directories are named as the native view does.
void NameAtNextStart(const char *path, char *out) {
  lstrcpynA(out, path, INSTALLED_PATH_CAPACITY);
  if (!RunningOnWow64()) return;
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  if (length == 0 || length >= sizeof windowsDir) return;
  const char *rest = nullptr;
  if (IsBelow(path, windowsDir, "system32", &rest)) {
    wsprintfA(out, "%s\\SysWOW64\\%s", windowsDir, rest);
  } else if (IsBelow(path, windowsDir, "Sysnative", &rest)) {
    wsprintfA(out, "%s\\System32\\%s", windowsDir, rest);
  }
}

}  // namespace

/* see installed_files.h */
int ScheduleAtNextStart(const char *from, const char *to) {
  char nativeFrom[INSTALLED_PATH_CAPACITY];
  char nativeTo[INSTALLED_PATH_CAPACITY];
  NameAtNextStart(from, nativeFrom);
  if (to != nullptr) NameAtNextStart(to, nativeTo);
  DWORD flags = MOVEFILE_DELAY_UNTIL_REBOOT | (to != nullptr ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExA(nativeFrom, to != nullptr ? nativeTo : nullptr, flags) != 0;
}

/* see installed_files.h */
void ClearReadOnly(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return;
  }
  SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

/* see installed_files.h */
int ListInstalledFiles(const char *folder, InstalledFile *files) {
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  if (length == 0 || length >= sizeof windowsDir) return 0;
  int wow64 = RunningOnWow64();
  int count = 0;
  // A list longer than the room is a build's mistake; nothing is listed
  // then rather than part of it.
  auto add = [&](const char *source, int inFolder) -> InstalledFile * {
    if (count == INSTALLED_FILE_LIMIT) return nullptr;
    files[count].source = source;
    files[count].inFolder = inFolder;
    return &files[count++];
  };
  for (int i = 0; CopyList[i][0] != 0; i++) {
    InstalledFile *file = add(CopyList[i], 1);
    if (file == nullptr) return 0;
    wsprintfA(file->path, "%s\\%s", folder, CopyList[i]);
  }
  const SystemCopy *lists[] = {SystemCopies, wow64 ? Wow64SystemCopies : nullptr};
  for (const SystemCopy *copies : lists) {
    for (int i = 0; copies != nullptr && copies[i].source != nullptr; i++) {
      InstalledFile *file = add(copies[i].source, 0);
      if (file == nullptr) return 0;
      wsprintfA(file->path, copies[i].destinationFormat, windowsDir);
    }
  }
  return count;
}

namespace {

int ReplaceFile(const char *source, const char *destination, DWORD *error) {
  if (CopyFileA(source, destination, FALSE)) return FILE_DONE;
  *error = GetLastError();
  if (!IsInUse(*error)) return FILE_FAILED;
  if (RenameAsideAndCopy(source, destination)) return FILE_DONE;
  if (ReplaceAtNextStart(source, destination)) return FILE_AT_NEXT_START;
  return FILE_FAILED;
}

// Deletes the temporary file at path, or schedules it for the next start.
void DeleteTemporary(const char *path) {
  ClearReadOnly(path);
  if (!DeleteFileA(path)) ScheduleAtNextStart(path, nullptr);
}

}  // namespace

/* see installed_files.h */
int PutFileInPlace(const char *source, const char *destination, DWORD *error) {
  CancelScheduledDeletion(destination);
  PlacedFile *noted = PlacedCount < INSTALLED_FILE_LIMIT ? &Placed[PlacedCount] : nullptr;
  char backup[INSTALLED_PATH_CAPACITY] = "";
  int existed = GetFileAttributesA(destination) != INVALID_FILE_ATTRIBUTES;
  // A copy rather than a rename, so that a file a program holds stays
  // where that program has it; a file that cannot be read is replaced
  // without one, and cannot be put back.
  if (existed && noted != nullptr && MakeTemporaryBeside(destination, backup) &&
      !CopyFileA(destination, backup, FALSE)) {
    DeleteFileA(backup);
    backup[0] = 0;
  }
  int outcome = ReplaceFile(source, destination, error);
  if (outcome == FILE_FAILED) {
    if (backup[0] != 0) DeleteFileA(backup);
    return outcome;
  }
  if (noted != nullptr) {
    lstrcpynA(noted->path, destination, INSTALLED_PATH_CAPACITY);
    memcpy(noted->backup, backup, sizeof backup);
    noted->existed = existed;
    noted->outcome = outcome;
    PlacedCount++;
  }
  return outcome;
}

/* see installed_files.h */
void KeepPlacedFiles(void) {
  for (int i = 0; i < PlacedCount; i++) {
    if (Placed[i].backup[0] != 0) DeleteTemporary(Placed[i].backup);
  }
  PlacedCount = 0;
}

namespace {

// Puts the old bytes of one noted file back; returns 1, or 0 with the
// reason in *error.
int RestoreFile(const PlacedFile &file, DWORD *error) {
  *error = 0;
  if (file.outcome == FILE_AT_NEXT_START) {
    // The old file is still at its name; only the replacement waits.
    CancelScheduledReplacement(file.path);
    return 1;
  }
  if (!file.existed) {
    ClearReadOnly(file.path);
    if (DeleteFileA(file.path)) return 1;
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || ScheduleAtNextStart(file.path, nullptr);
  }
  if (file.backup[0] == 0) {
    *error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  ClearReadOnly(file.path);
  if (MoveFileExA(file.backup, file.path, MOVEFILE_REPLACE_EXISTING)) return 1;
  if (RenameAsideAndCopy(file.backup, file.path)) {
    DeleteTemporary(file.backup);
    return 1;
  }
  *error = GetLastError();
  return 0;
}

}  // namespace

/* see installed_files.h */
int RestorePlacedFiles(void) {
  int failed = 0;
  for (int i = PlacedCount - 1; i >= 0; i--) {
    DWORD error = 0;
    if (RestoreFile(Placed[i], &error)) {
      SetupLog("Put back %s", Placed[i].path);
      continue;
    }
    char reason[256];
    DescribeError(error, reason, sizeof reason);
    SetupLog("Could not put back %s: %s", Placed[i].path, reason);
    failed++;
  }
  PlacedCount = 0;
  return failed;
}

/* see installed_files.h */
int ReadProductVersionOf(const char *path, unsigned long long *version) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return 0;
  void *info = malloc(size);
  if (info == nullptr) return 0;
  int ours = 0;
  void *name = nullptr;
  UINT nameLength = 0;
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT fixedLength = 0;
  // The product's resources hold one block, US English in Unicode.
  if (GetFileVersionInfoA(path, 0, size, info) &&
      VerQueryValueA(info, "\\StringFileInfo\\040904b0\\ProductName", &name, &nameLength) &&
      nameLength > 0 && lstrcmpA((const char *)name, HAVLO_PRODUCT_NAME) == 0 &&
      VerQueryValueA(info, "\\", (void **)&fixed, &fixedLength) &&
      fixedLength >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BD) {
    *version = ProductVersionOf(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    ours = 1;
  }
  free(info);
  return ours;
}

/* see installed_files.h */
int RemoveFile(const char *path, DWORD *error) {
  ClearReadOnly(path);
  if (DeleteFileA(path)) return FILE_DONE;
  *error = GetLastError();
  if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) return FILE_DONE;
  if (ScheduleAtNextStart(path, nullptr)) return FILE_AT_NEXT_START;
  *error = GetLastError();
  return FILE_FAILED;
}

namespace {

// Whether the pair (from, to) of the pending operations is the deletion of
// named (replacement 0) or a replacement of named (replacement 1); names in
// the value's NT form, a replacement's target after a '!'.
int PairMatches(const char *from, const char *to, const char *named, int replacement) {
  if (!replacement) return *to == 0 && lstrcmpiA(from, named) == 0;
  if (*to == '!') to++;
  return lstrcmpiA(to, named) == 0;
}

// Withdraws every pending operation on path of the kind asked for; the
// files a withdrawn replacement would have moved in are deleted.
void WithdrawScheduled(const char *path, int replacement) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0;
  DWORD size = 0;
  char *pairs = nullptr;
  if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && size > 0) {
    pairs = (char *)calloc(size + 2, 1);  // two terminators even if the value lacks them
  }
  if (pairs == nullptr ||
      RegQueryValueExA(key, kPendingValue, nullptr, &type, (BYTE *)pairs, &size) != ERROR_SUCCESS) {
    free(pairs);
    RegCloseKey(key);
    return;
  }
  char native[INSTALLED_PATH_CAPACITY];
  NameAtNextStart(path, native);
  char named[INSTALLED_PATH_CAPACITY + sizeof kNtPrefix];
  wsprintfA(named, "%s%s", kNtPrefix, native);
  // Kept pairs are copied down in place; a pair is two texts, each ended
  // by its terminator, within the value's size.
  char *end = pairs + size;
  char *read = pairs;
  char *write = pairs;
  int removed = 0;
  while (read < end && *read != 0) {
    size_t fromLength = strlen(read) + 1;
    char *to = read + fromLength;
    if (to >= end) break;
    size_t toLength = strlen(to) + 1;
    if (PairMatches(read, to, named, replacement)) {
      removed = 1;
      // The incoming file was made by this 32-bit program in a folder it
      // reaches by the same name, but for the system directories.
      if (replacement && strncmp(read, kNtPrefix, sizeof kNtPrefix - 1) == 0) {
        char incoming[INSTALLED_PATH_CAPACITY];
        char *slash = strrchr(read, '\\');
        const char *folderEnd = strrchr(path, '\\');
        if (slash != nullptr && folderEnd != nullptr &&
            (size_t)(folderEnd - path) + strlen(slash) < sizeof incoming) {
          memcpy(incoming, path, (size_t)(folderEnd - path));
          strcpy(incoming + (folderEnd - path), slash);
          DeleteFileA(incoming);
        }
      }
    } else {
      memmove(write, read, fromLength + toLength);
      write += fromLength + toLength;
    }
    read = to + toLength;
  }
  if (removed) {
    if (write == pairs) {
      RegDeleteValueA(key, kPendingValue);
    } else {
      *write++ = 0;
      RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ, (const BYTE *)pairs,
                     (DWORD)(write - pairs));
    }
  }
  free(pairs);
  RegCloseKey(key);
}

}  // namespace

/* see installed_files.h */
void CancelScheduledDeletion(const char *path) { WithdrawScheduled(path, 0); }

/* see installed_files.h */
void CancelScheduledReplacement(const char *path) { WithdrawScheduled(path, 1); }

/* see installed_files.h */
void DescribeError(DWORD error, char *text, DWORD capacity) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, text, capacity, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ')) {
    text[--length] = 0;
  }
  if (length == 0) wsprintfA(text, "error %lu", error);
}
