/*
 * An environment registered during static initialization picks a folder before the first test and
 * redirects this program's import of GetWindowsDirectoryA to a function that answers with it. The
 * first process creates the folder and publishes its path in an environment variable; a child
 * process finds the variable set and takes the same folder. Made stays false in the child, so its
 * exit leaves the parent's folder alone.
 */
#include "own_windows_directory.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include "tests/support/import_table.h"

namespace {

// Passed on to a child copy of the program.
const char kVariable[] = "HAVLO_TEST_WINDOWS_DIRECTORY";

char Folder[MAX_PATH] = "";
bool Made = false;  // by this process, which then removes it

UINT WINAPI FolderAsWindowsDirectory(LPSTR buffer, UINT size) {
  UINT length = (UINT)strlen(Folder);
  // As GetWindowsDirectoryA: the size it needs when the buffer is small.
  if (length + 1 > size) return length + 1;
  memcpy(buffer, Folder, length + 1);
  // The terminator is not counted: a path of 20 characters needs a buffer of 21 and returns 20.
  return length;
}

void RemoveFolder() {
  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s\\*", Folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  while (search != INVALID_HANDLE_VALUE) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", Folder, found.cFileName);
    if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) {
      // DeleteFileA refuses read-only files, so the attributes are cleared first. A subfolder goes
      // only if it is empty.
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileA(path)) RemoveDirectoryA(path);
    }
    if (!FindNextFileA(search, &found)) {
      FindClose(search);
      search = INVALID_HANDLE_VALUE;
    }
  }
  RemoveDirectoryA(Folder);
}

class OwnWindowsDirectoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (GetEnvironmentVariableA(kVariable, Folder, sizeof Folder) == 0) {
      char temp[MAX_PATH];
      GetTempPathA(sizeof temp, temp);
      snprintf(Folder, sizeof Folder, "%shavlo-windows-%lu", temp,
               (unsigned long)GetCurrentProcessId());
      // A folder left behind under the same process id is taken over with its contents.
      ASSERT_TRUE(CreateDirectoryA(Folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
      Made = true;
      SetEnvironmentVariableA(kVariable, Folder);
    }
    ASSERT_NE(nullptr, ReplaceImport("kernel32.dll", "GetWindowsDirectoryA",
                                     reinterpret_cast<void *>(FolderAsWindowsDirectory)))
        << "the program does not import GetWindowsDirectoryA";
  }
  void TearDown() override {
    if (Made) RemoveFolder();
  }
};

::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new OwnWindowsDirectoryEnvironment);

}  // namespace

const char *OwnWindowsDirectory(void) { return Folder; }
