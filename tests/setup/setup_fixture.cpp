/* see setup_fixture.h */
#include "setup_fixture.h"

#include "tools/service_control.h"

/* see setup_fixture.h */
std::string SystemDir() {
  char windowsDir[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  return std::string(windowsDir) + "\\system32";
}

/* see setup_fixture.h */
// Wine's RegSetValueExA adds a terminator that the caller left out, so the lengths
// setup passes are tested where it passes them (registration_test.cpp).
std::string RecordValue(const char *name) {
  char value[1024];
  DWORD size = sizeof value;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<no record>";
  }
  LONG result = RegQueryValueExA(key, name, nullptr, &type, (BYTE *)value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
  return std::string(value, size);
}

/* see setup_fixture.h */
std::string Stored(const std::string &text) { return text + std::string(1, '\0'); }

/* see setup_fixture.h */
long long RecordNumber(const char *name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return -1;
  }
  LONG result = RegQueryValueExA(key, name, nullptr, &type, (BYTE *)&value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return -1;
  return value;
}

/* see setup_fixture.h */
bool RecordExists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

/* see setup_fixture.h */
void WriteRecord(const char *location, const char *uninstallString) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "DisplayName", 0, REG_SZ, (const BYTE *)"havlo", 6);
  if (location) {
    RegSetValueExA(key, "InstallLocation", 0, REG_SZ, (const BYTE *)location,
                   (DWORD)strlen(location) + 1);
  }
  if (uninstallString) {
    RegSetValueExA(key, "UninstallString", 0, REG_SZ, (const BYTE *)uninstallString,
                   (DWORD)strlen(uninstallString) + 1);
  }
  RegCloseKey(key);
}

/* see setup_fixture.h */
std::string TestServiceCommand(const char *mode) {
  return "\"" + WindowsPathOfUnixPath(HAVLO_STOP_WAIT_SERVICE) + "\" " + mode;
}

/* see setup_fixture.h */
void ReleaseTestService() {
  HANDLE release = OpenEventA(EVENT_MODIFY_STATE, FALSE, TestServiceRelease);
  if (!release) return;
  SetEvent(release);
  CloseHandle(release);
}

/* see setup_fixture.h */
void CleanSystem() {
  ReleaseTestService();
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0) {
    HavloServiceStop(nullptr);
    HavloServiceAwait(SERVICE_STOPPED, DRIVER_WAIT_MS, &status);
    HavloServiceRemove();
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  for (const char *name : SystemFiles) {
    std::string path = SystemDir() + "\\" + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
  DeleteFileA(BatchFile);
  RemoveDirectoryA(BatchFile);
  ClearScheduledOperations();
  DeleteTemporaryFilesIn(SystemDir());
}

/* see setup_fixture.h */
void ExpectServiceDefinition() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_TRUE(manager);
  SC_HANDLE service = OpenServiceA(manager, "havlo", SERVICE_QUERY_CONFIG);
  ASSERT_TRUE(service);
  static BYTE buffer[8192];
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(service, (QUERY_SERVICE_CONFIGA *)buffer, sizeof buffer,
                                  &needed));
  QUERY_SERVICE_CONFIGA *config = (QUERY_SERVICE_CONFIGA *)buffer;
  EXPECT_EQ(config->dwServiceType, (DWORD)SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_AUTO_START);
  EXPECT_EQ(config->dwErrorControl, (DWORD)SERVICE_ERROR_NORMAL);
  EXPECT_STREQ(config->lpBinaryPathName, (SystemDir() + "\\havlo.exe").c_str());
  EXPECT_STREQ(config->lpDisplayName, "HAVLO");
  static BYTE described[8192];
  ASSERT_TRUE(QueryServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, described,
                                   sizeof described, &needed));
  EXPECT_STREQ(((SERVICE_DESCRIPTIONA *)described)->lpDescription, "Quorvane");
  // Restarts after 5 s, 1 min, then 10 min, the count reset after a day.
  // Wine's service manager keeps no failure actions (its QueryServiceConfig2
  // answers ERROR_INVALID_LEVEL for them), so there what setup hands over is
  // tested where it hands it over (registration_test.cpp).
  static BYTE failure[8192];
  if (QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, failure, sizeof failure,
                           &needed)) {
    SERVICE_FAILURE_ACTIONSA *actions = (SERVICE_FAILURE_ACTIONSA *)failure;
    EXPECT_EQ(actions->dwResetPeriod, 86400u);
    EXPECT_EQ(actions->cActions, 3u);
    const DWORD delays[] = {5000, 60000, 600000};
    for (DWORD i = 0; i < 3 && i < actions->cActions; i++) {
      EXPECT_EQ(actions->lpsaActions[i].Type, (SC_ACTION_TYPE)SC_ACTION_RESTART) << i;
      EXPECT_EQ(actions->lpsaActions[i].Delay, delays[i]) << i;
    }
  } else {
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

/* see setup_fixture.h */
std::string NameOfLength(const std::string &work, size_t length) {
  return std::string(length - work.size() - 1, 'L');
}

/* see setup_fixture.h */
void LayOutInstallation(const std::string &release, const std::string &folder) {
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  for (const char *name : InstalledFiles) {
    ASSERT_TRUE(CopyFileA((release + "\\" + name).c_str(), (folder + "\\" + name).c_str(), FALSE));
  }
  for (const char *name : SystemFiles) {
    ASSERT_TRUE(
        CopyFileA((release + "\\" + name).c_str(), (SystemDir() + "\\" + name).c_str(), FALSE));
  }
  WriteRecord(folder.c_str(), ("\"" + folder + "\\setup.exe\" /uninstall").c_str());
}


/* see setup_fixture.h */
void MakeSecondBuild(const std::string &release, const std::string &release2) {
  ASSERT_TRUE(CreateDirectoryA(release2.c_str(), nullptr));
  for (const char *name : InstalledFiles) {
    ASSERT_TRUE(CopyFileA((release + "\\" + name).c_str(), (release2 + "\\" + name).c_str(), FALSE));
  }
  for (const char *name : SystemFiles) {
    ASSERT_TRUE(CopyFileA((release + "\\" + name).c_str(), (release2 + "\\" + name).c_str(), FALSE));
  }
  const char *const changed[] = {"setup.exe", "havlo.exe", "havlo.dll"};
  for (const char *name : changed) {
    std::string path = release2 + "\\" + name;
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(path) + std::string(512, '\x5a')));
  }
  std::string readme = release2 + "\\README";
  ASSERT_TRUE(WriteFileBytes(readme, ReadFileBytes(readme) + "The second build.\n"));
}

/* see setup_fixture.h */
void ExpectInstalledFrom(const std::string &release, const std::string &folder) {
  for (const char *name : InstalledFiles) {
    EXPECT_TRUE(ReadFileBytes(folder + "\\" + name) == ReadFileBytes(release + "\\" + name))
        << name;
  }
  for (const char *name : SystemFiles) {
    EXPECT_TRUE(ReadFileBytes(SystemDir() + "\\" + name) == ReadFileBytes(release + "\\" + name))
        << name;
  }
}

/* see setup_fixture.h */
void CopyRelease(const std::string &release) {
  ASSERT_TRUE(CreateDirectoryA(release.c_str(), nullptr));
  std::string dist = WindowsPathOfUnixPath(HAVLO_DIST_DIR);
  for (const char *name : InstalledFiles) {
    ASSERT_TRUE(CopyFileA((dist + "\\" + name).c_str(), (release + "\\" + name).c_str(), FALSE))
        << name;
  }
  for (const char *name : SystemFiles) {
    ASSERT_TRUE(CopyFileA((dist + "\\" + name).c_str(), (release + "\\" + name).c_str(), FALSE))
        << name;
  }
}

/* see setup_fixture.h */
bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* see setup_fixture.h */
DWORD ServiceProcessId() {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) != 0 || status.dwCurrentState != SERVICE_RUNNING) return 0;
  return status.dwProcessId;
}
