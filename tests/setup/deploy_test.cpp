// What a deployment tool relies on: a failed install leaves the machine as
// it was, one setup runs at a time, an installed newer version is kept,
// a lost record is recovered, and an uninstall that leaves anything behind
// says so by its exit code.
#include "havlo_version.h"
#include "setup/setup_state.h"
#include "setup/uninstall.h"
#include "setup_fixture.h"
#include "tests/support/import_table.h"
#include "tools/service_control.h"

namespace {

// Bytes that no loader takes for a program.
std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  unsigned state = 2463534242u;
  for (char &b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = (char)state;
  }
  return bytes;
}

// Gives the program at path another file and product version in its version
// resource (the fixed part, which setup compares).
bool SetProductVersion(const std::string &path, WORD major, WORD minor, WORD patch, WORD build) {
  std::string bytes = ReadFileBytes(path);
  // The signature and the structure's version 1.0, which setup's own code
  // (that compares the signature) does not hold.
  size_t at = bytes.find(std::string("\xbd\x04\xef\xfe\x00\x00\x01\x00", 8));
  if (at == std::string::npos || at + 24 > bytes.size()) return false;
  const DWORD high = (DWORD)major << 16 | minor;
  const DWORD low = (DWORD)patch << 16 | build;
  const DWORD versions[] = {high, low, high, low};  // file version, product version
  memcpy(&bytes[at + 8], versions, sizeof versions);
  return WriteFileBytes(path, bytes);
}

void SetRecordString(const char *name, const std::string &value) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
  RegCloseKey(key);
}

// ---- A service that cannot be started

// A fresh install whose service program is not a service: 1603, and every
// file, the service, the record and the folder it created are gone again.
TEST_F(QuietSetup, AServiceThatCannotStartUndoesAFreshInstall) {
  struct ProgramCase {
    const char *name;
    std::string bytes;
  };
  const ProgramCase cases[] = {
      {"random bytes", RandomBytes(50000)},
      {"another program", ReadFileBytes(WindowsPathOfUnixPath(HAVLO_DIST_DIR) + "\\havlocat.exe")},
  };
  for (const ProgramCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    ASSERT_TRUE(WriteFileBytes(release + "\\havlo.exe", c.bytes));
    std::string folder = work + "\\Tools";
    EXPECT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\"" + LogSwitch()), 1603) << Log();
    EXPECT_TRUE(Contains(Log(), "StartServiceA failed, error = ")) << Log();
    EXPECT_TRUE(Contains(Log(), "Fatal Error: The service HAVLO could not be registered and "
                                "started (StartServiceA failed: "))
        << Log();
    EXPECT_TRUE(Contains(Log(), "Exit code 1603\r\n")) << Log();
    EXPECT_FALSE(Exists(folder));
    for (const char *name : SystemFiles) EXPECT_FALSE(Exists(SystemDir() + "\\" + name)) << name;
    EXPECT_EQ(DeleteTemporaryFilesIn(SystemDir()), 0);
    EXPECT_FALSE(RecordExists());
    SERVICE_STATUS_PROCESS status;
    EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
  }
}

// An update to a build whose service program is not a service, while a
// program has havlo.dll loaded: 1603, every file the previous build's
// again, the service's registration as it was and the previous build
// started again, the record unchanged.
TEST_F(QuietSetup, AServiceThatCannotStartUndoesAnUpdateAndStartsThePreviousBuild) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  DWORD before = ServiceProcessId();
  ASSERT_NE(before, 0u);
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  ASSERT_TRUE(WriteFileBytes(release2 + "\\havlo.exe", RandomBytes(50000)));
  HMODULE loaded = LoadLibraryA((SystemDir() + "\\havlo.dll").c_str());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(RunQuietFrom(release2, "/quiet" + LogSwitch()), 1603) << Log();
  FreeLibrary(loaded);
  ExpectInstalledFrom(release, folder);
  EXPECT_EQ(DeleteTemporaryFilesIn(folder), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  EXPECT_NE(status.dwProcessId, before) << "the previous build was started again";
  ExpectServiceDefinition();
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
  EXPECT_EQ(RecordValue("DisplayVersion"), Stored(HAVLO_VERSION_STRING));
  std::string log = Log();
  EXPECT_TRUE(Contains(log, "StartServiceA failed, error = ")) << log;
  EXPECT_TRUE(Contains(log, "Put back " + SystemDir() + "\\havlo.exe\r\n")) << log;
  EXPECT_TRUE(Contains(log, "Service started again\r\n")) << log;
}

// A copy that fails after its destination was renamed aside (the source
// held without sharing): the installed file is back at its name, nothing
// is left under a temporary name, every other file is put back and the
// previous build started again.
TEST_F(QuietSetup, AnUpdateWhoseCopyFailsPutsEveryFileBackAndStartsThePreviousBuild) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  DWORD before = ServiceProcessId();
  ASSERT_NE(before, 0u);
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  ASSERT_TRUE(WriteFileBytes(release2 + "\\havlo.h", "changed"));
  HANDLE held = CreateFileA((release2 + "\\havlo.h").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunQuietFrom(release2, "/quiet" + LogSwitch()), 1603) << Log();
  CloseHandle(held);
  ExpectInstalledFrom(release, folder);
  EXPECT_EQ(DeleteTemporaryFilesIn(folder), 0);
  EXPECT_EQ(DeleteTemporaryFilesIn(SystemDir()), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  EXPECT_NE(status.dwProcessId, before);
  EXPECT_TRUE(Contains(Log(), "Copy of " + folder + "\\havlo.h failed")) << Log();
  EXPECT_TRUE(Contains(Log(), "Service started again\r\n")) << Log();
}

// ---- One setup at a time

// While one setup shows its licence, a second one, install or uninstall,
// quiet or not, ends with 1618 and touches nothing.
TEST_F(QuietSetup, ASecondSetupWhileOneRunsEndsWith1618) {
  Start("", release);
  ASSERT_TRUE(WaitForDialog(setup, "License Agreement"));
  std::string folder = work + "\\Tools";
  const char busy[] = "Another setup of HAVLO is running.  Please wait until it has finished, "
                      "then try again.";
  struct SecondCase {
    const char *name;
    std::string tail;
  };
  const SecondCase quiet[] = {
      {"install", "/quiet /dir=\"" + folder + "\"" + LogSwitch()},
      {"uninstall", "/uninstall /quiet" + LogSwitch()},
  };
  for (const SecondCase &c : quiet) {
    SCOPED_TRACE(c.name);
    HostProcess second = {};
    ASSERT_TRUE(StartProgram(release + "\\setup.exe", c.tail, release, &second));
    EXPECT_EQ(WaitForHostExit(&second), 1618);
    EXPECT_TRUE(Contains(Log(), busy)) << Log();
    EXPECT_TRUE(Contains(Log(), "Exit code 1618\r\n")) << Log();
  }
  HostProcess second = {};
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "", release, &second));
  AnswerDialog(second, "Fatal Error", busy, IDOK, "setup-busy");
  EXPECT_EQ(WaitForHostExit(&second), 1618);
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(RecordExists());
  for (const char *name : SystemFiles) EXPECT_FALSE(Exists(SystemDir() + "\\" + name)) << name;
  Answer("License Agreement", nullptr, IDCANCEL, "setup-license-declined");
  EXPECT_EQ(Exit(), 1602);
}

// ---- Versions

// A record of a newer version is kept, with 1638 and nothing changed,
// quiet or not; /downgrade replaces it.
TEST_F(QuietSetup, ANewerInstalledVersionIsKeptUnlessADowngradeIsAsked) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  DWORD before = ServiceProcessId();
  ASSERT_NE(before, 0u);
  SetRecordString("DisplayVersion", "9.0.0.0");
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  EXPECT_EQ(RunQuietFrom(release2, "/quiet" + LogSwitch()), 1638) << Log();
  const std::string refusal = std::string("HAVLO 9.0.0.0 is installed, which is newer than this "
                                          "setup's ") +
                              HAVLO_VERSION_STRING +
                              ".  Nothing has been changed.  To replace it with the older "
                              "version, run setup with /downgrade.";
  EXPECT_TRUE(Contains(Log(), refusal)) << Log();
  ExpectInstalledFrom(release, folder);
  EXPECT_EQ(RecordValue("DisplayVersion"), Stored("9.0.0.0"));
  EXPECT_EQ(ServiceProcessId(), before);

  Start("", release2);
  Answer("Fatal Error", refusal.c_str(), IDOK, "setup-newer-installed");
  EXPECT_EQ(Exit(), 1638);
  ExpectInstalledFrom(release, folder);

  EXPECT_EQ(RunQuietFrom(release2, "/quiet /downgrade" + LogSwitch()), 0) << Log();
  ExpectInstalledFrom(release2, folder);
  EXPECT_EQ(RecordValue("DisplayVersion"), Stored(HAVLO_VERSION_STRING));
}

// With the record deleted by hand, the folder whose setup.exe is this
// product's is taken for the installation: the same version repairs it and
// writes the record again; a newer one there is kept (1638).
TEST_F(QuietSetup, AnInstallationWhoseRecordWasLostIsFoundByItsSetup) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey), ERROR_SUCCESS);
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  EXPECT_EQ(RunQuietFrom(release2, "/QUIET /Dir=\"" + folder + "\"" + LogSwitch()), 0) << Log();
  EXPECT_TRUE(Contains(Log(), std::string("Installed version ") + HAVLO_VERSION_STRING)) << Log();
  ExpectInstalledFrom(release2, folder);
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
  SERVICE_STATUS_PROCESS status;
  EXPECT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));

  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey), ERROR_SUCCESS);
  ASSERT_TRUE(SetProductVersion(folder + "\\setup.exe", 9, 0, 0, 0));
  std::string newer = ReadFileBytes(folder + "\\setup.exe");
  EXPECT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\"" + LogSwitch()), 1638) << Log();
  EXPECT_TRUE(ReadFileBytes(folder + "\\setup.exe") == newer);
  EXPECT_FALSE(RecordExists());
}

// ---- Uninstalls that leave something behind

// The batch's name in the drive root taken by a folder, so that the batch
// cannot be written: setup.exe stays until the next start, and the
// uninstall says so (3010).
TEST_F(QuietSetup, AnUninstallWithoutItsBatchSaysARestartFinishesIt) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  ASSERT_TRUE(CreateDirectoryA(BatchFile, nullptr));
  int code = RunQuiet("/uninstall /quiet" + LogSwitch());
  RemoveDirectoryA(BatchFile);
  EXPECT_EQ(code, 3010) << Log();
  EXPECT_TRUE(Contains(Log(), "a restart of the computer finishes the removal")) << Log();
  EXPECT_TRUE(Exists(folder + "\\setup.exe"));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + folder + "\\setup.exe"));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + folder));
  EXPECT_FALSE(RecordExists());
}

// The uninstaller's own code, in this process, with the platform refusing
// both the deletion of README and its deletion at the next start: 1603,
// and the record and setup.exe stay for a later uninstall.
decltype(&DeleteFileA) RealDeleteFileA;
decltype(&MoveFileExA) RealMoveFileExA;
std::string Refused;

BOOL WINAPI RefusingDeleteFileA(LPCSTR path) {
  if (lstrcmpiA(path, Refused.c_str()) != 0) return RealDeleteFileA(path);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL WINAPI RefusingMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (lstrcmpiA(from, Refused.c_str()) != 0) return RealMoveFileExA(from, to, flags);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(QuietSetup, AFileThatCanBeNeitherDeletedNorScheduledFailsTheUninstall) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  Refused = folder + "\\README";
  RealDeleteFileA = (decltype(&DeleteFileA))ReplaceImport("kernel32.dll", "DeleteFileA",
                                                          (void *)RefusingDeleteFileA);
  RealMoveFileExA = (decltype(&MoveFileExA))ReplaceImport("kernel32.dll", "MoveFileExA",
                                                          (void *)RefusingMoveFileExA);
  ASSERT_TRUE(RealDeleteFileA && RealMoveFileExA);
  SetupQuiet = 1;
  int code = Uninstall();
  SetupQuiet = 0;
  RestoreImport("kernel32.dll", (void *)RefusingDeleteFileA, (void *)RealDeleteFileA);
  RestoreImport("kernel32.dll", (void *)RefusingMoveFileExA, (void *)RealMoveFileExA);
  EXPECT_EQ(code, 1603);
  EXPECT_TRUE(Exists(Refused));
  EXPECT_FALSE(Exists(folder + "\\license.txt"));
  EXPECT_TRUE(Exists(folder + "\\setup.exe"));
  EXPECT_TRUE(RecordExists());
  EXPECT_FALSE(Exists(BatchFile));
  EXPECT_FALSE(IsScheduled("delete \\??\\" + folder + "\\setup.exe"));
}

}  // namespace
