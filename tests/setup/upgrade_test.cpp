// setup.exe as administrators deploy it: unattended runs with their exit
// codes and log, updates of a running installation, a move to another
// folder, the user's files left alone, and uninstalls that finish at the
// next start what they cannot finish now.
#include "client/havlo.h"

#include <stdio.h>

#include "havlo_version.h"
#include "setup_fixture.h"
#include "tools/service_control.h"

namespace {

// The size of the release's files, each rounded up to whole KB.
long long ReleaseSizeKb(const std::string &release) {
  long long kb = 0;
  for (const char *name : InstalledFiles) kb += (ReadFileBytes(release + "\\" + name).size() + 1023) / 1024;
  for (const char *name : SystemFiles) kb += (ReadFileBytes(release + "\\" + name).size() + 1023) / 1024;
  return kb;
}

std::string Today() {
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  return date;
}

// ---- Unattended install and update

// A quiet install writes the whole record; a quiet update of the running
// installation, from a second build while a program has the system
// directory's havlo.dll loaded, puts every file of the new build in place
// at once (the loaded library renamed aside and deleted at the next start)
// and leaves the service running the new program.
TEST_F(QuietSetup, UpdatesARunningInstallationWhoseLibraryIsLoaded) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\"" + LogSwitch()), 0);
  ExpectInstalledFrom(release, folder);
  ExpectServiceDefinition();
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
  EXPECT_EQ(RecordValue("UninstallString"), Stored("\"" + folder + "\\setup.exe\" /uninstall"));
  EXPECT_EQ(RecordValue("QuietUninstallString"),
            Stored("\"" + folder + "\\setup.exe\" /uninstall /quiet"));
  EXPECT_EQ(RecordValue("DisplayVersion"), Stored(HAVLO_VERSION_STRING));
  EXPECT_EQ(RecordValue("Publisher"), Stored(HAVLO_COMPANY_NAME));
  EXPECT_EQ(RecordValue("DisplayIcon"), Stored(folder + "\\setup.exe"));
  EXPECT_EQ(RecordValue("InstallDate"), Stored(Today()));
  EXPECT_EQ(RecordNumber("EstimatedSize"), ReleaseSizeKb(release));
  EXPECT_EQ(RecordNumber("NoModify"), 1);
  EXPECT_EQ(RecordNumber("NoRepair"), 1);
  std::string installLog = Log();
  EXPECT_TRUE(Contains(installLog, "Install: `" + folder +
                                       "' does not exist.  Do you want to create it? (answered "
                                       "Yes)\r\n"))
      << installLog;
  EXPECT_TRUE(Contains(installLog, "Copied " + SystemDir() + "\\havlo.exe\r\n")) << installLog;
  EXPECT_TRUE(Contains(installLog, "Exit code 0\r\n")) << installLog;
  unsigned char bytes[16];
  ASSERT_EQ(HavloRandomBytes(bytes, sizeof bytes, TEST_BYTES_BOUND_MS(sizeof bytes)),
            HAVLO_OK);
  DWORD before = ServiceProcessId();
  ASSERT_NE(before, 0u);
  std::string seed = SystemDir() + "\\..\\havlo.dat";
  bool seeded = Exists(seed);

  std::string library = SystemDir() + "\\havlo.dll";
  HMODULE loaded = LoadLibraryA(library.c_str());
  ASSERT_TRUE(loaded);
  char loadedPath[MAX_PATH] = "";
  GetModuleFileNameA(loaded, loadedPath, sizeof loadedPath);
  ASSERT_EQ(Lower(loadedPath), Lower(library)) << "the client holds the installed library";
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  EXPECT_EQ(RunQuietFrom(release2, "/quiet" + LogSwitch()), 0) << Log();
  ExpectInstalledFrom(release2, folder);
  std::string aside = OnlyScheduled("delete \\??\\" + SystemDir() + "\\hvl");
  EXPECT_FALSE(aside.empty()) << "the old library, renamed aside, is deleted at the next start";
  EXPECT_TRUE(GetProcAddress(loaded, "HavloRandomBytes")) << "the client keeps its library";
  FreeLibrary(loaded);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  EXPECT_NE(status.dwProcessId, before) << "the service was started again";
  ExpectServiceDefinition();
  EXPECT_EQ(HavloRandomBytes(bytes, sizeof bytes, TEST_BYTES_BOUND_MS(sizeof bytes)),
            HAVLO_OK);
  EXPECT_EQ(Exists(seed), seeded);
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
}

// A file that cannot even be renamed (held open without delete sharing)
// is scheduled to be replaced at the next start: exit code 3010, the new
// bytes waiting beside it, everything else replaced now.
TEST_F(QuietSetup, SchedulesAFileThatCannotBeRenamedAndAsksForARestart) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  std::string release2 = work + "\\release2";
  MakeSecondBuild(release, release2);
  std::string readme = folder + "\\README";
  HANDLE held = CreateFileA(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunQuietFrom(release2, "/quiet" + LogSwitch()), 3010) << Log();
  CloseHandle(held);
  EXPECT_TRUE(ReadFileBytes(readme) == ReadFileBytes(release + "\\README"));
  std::string move = OnlyScheduled("move \\??\\" + folder + "\\hvl");
  ASSERT_FALSE(move.empty());
  EXPECT_EQ(Lower(move.substr(move.size() - readme.size() - 5)), Lower("!\\??\\" + readme));
  std::string waiting = move.substr(strlen("move \\??\\"), move.find(' ', 5) - strlen("move \\??\\"));
  EXPECT_TRUE(ReadFileBytes(waiting) == ReadFileBytes(release2 + "\\README")) << waiting;
  EXPECT_TRUE(ReadFileBytes(SystemDir() + "\\havlo.exe") ==
              ReadFileBytes(release2 + "\\havlo.exe"));
  EXPECT_TRUE(Contains(Log(), "Replaced at the next start " + readme + "\r\n")) << Log();
  EXPECT_TRUE(Contains(Log(), "Exit code 3010\r\n")) << Log();
  SERVICE_STATUS_PROCESS status;
  EXPECT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
}

// A service that refuses to stop keeps running its old program: every file
// is put in place all the same, and setup says a restart completes the
// update (3010) rather than that it is done.
TEST_F(QuietSetup, AServiceThatWillNotStopMakesTheUpdateWaitForTheNextStart) {
  std::string program = SystemDir() + "\\havlo.exe";
  ASSERT_TRUE(CopyFileA(WindowsPathOfUnixPath(HAVLO_STOP_WAIT_SERVICE).c_str(), program.c_str(),
                        FALSE));
  ASSERT_EQ(HavloServiceInstall(("\"" + program + "\" refuse").c_str()), 0u);
  ASSERT_EQ(HavloServiceStart(), 0u);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  std::string folder = work + "\\Tools";
  EXPECT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\"" + LogSwitch()), 3010) << Log();
  EXPECT_TRUE(Contains(Log(), "Service not stopped\r\n")) << Log();
  ExpectInstalledFrom(release, folder);
  ExpectServiceDefinition();
  ReleaseTestService();
}

// Installing into another folder moves the installation: the old folder
// loses every installed file (and goes, once empty), no orphan is left,
// and the record names the new folder.
TEST_F(QuietSetup, InstallingIntoAnotherFolderMovesTheInstallation) {
  std::string first = work + "\\First";
  std::string second = work + "\\Second";
  std::string third = work + "\\Third";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + first + "\""), 0);
  ASSERT_TRUE(WriteFileBytes(first + "\\notes.txt", "mine"));
  // An empty folder that exists: the installed system files are setup's
  // own, not files of the user's that the folder would hold.
  ASSERT_TRUE(CreateDirectoryA(second.c_str(), nullptr));
  EXPECT_EQ(RunQuiet("/quiet /dir=\"" + second + "\""), 0);
  ExpectInstalledFrom(release, second);
  for (const char *name : InstalledFiles) EXPECT_FALSE(Exists(first + "\\" + name)) << name;
  EXPECT_EQ(ReadFileBytes(first + "\\notes.txt"), "mine");
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(second));
  EXPECT_EQ(RecordValue("UninstallString"), Stored("\"" + second + "\\setup.exe\" /uninstall"));

  EXPECT_EQ(RunQuiet("/quiet /dir=\"" + third + "\""), 0);
  EXPECT_FALSE(Exists(second));
  ExpectInstalledFrom(release, third);
  ASSERT_EQ(RunQuietFrom(third, "/uninstall /quiet"), 0);
  EXPECT_TRUE(WaitUntilDeleted(third));
  EXPECT_TRUE(WaitUntilDeleted(BatchFile));
  EXPECT_EQ(ReadFileBytes(first + "\\notes.txt"), "mine");
}

// ---- The user's files

// A folder that is not the installation's and holds a file of the
// installation's name is refused, naming the file, and nothing is written.
TEST_F(QuietSetup, RefusesAFolderThatHoldsAFileOfTheUsers) {
  const char *const names[] = {"README", "license.txt", "havlo.h", "havlo.lib", "setup.exe"};
  std::string folder = work + "\\Mine";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const char *name : names) {
    SCOPED_TRACE(name);
    std::string path = folder + "\\" + name;
    ASSERT_TRUE(WriteFileBytes(path, "mine"));
    EXPECT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\"" + LogSwitch()), 1603);
    EXPECT_EQ(ReadFileBytes(path), "mine");
    EXPECT_TRUE(Contains(Log(), "Install Error: `" + folder + "' already holds `" + path + "'"))
        << Log();
    EXPECT_FALSE(RecordExists());
    EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
    ASSERT_TRUE(DeleteFileA(path.c_str()));
  }

  // The dialog shows the same and stays open.
  ASSERT_TRUE(WriteFileBytes(folder + "\\README", "mine"));
  Start("", release);
  Answer("License Agreement", nullptr, IDOK, "setup-license");
  HWND dialog = EnterFolder(folder, "setup-folder");
  Answer("Install Error",
         ("`" + folder + "' already holds `" + folder +
          "\\README', which is not of this installation and which setup would overwrite.  "
          "Please choose another folder, or move that file away first.")
             .c_str(),
         IDOK, "setup-user-file");
  EXPECT_TRUE(HasDialog(setup, "HAVLO Installation"));
  EXPECT_TRUE(PressButton(dialog, IDCANCEL));
  EXPECT_EQ(Exit(), 1602);
  EXPECT_EQ(ReadFileBytes(folder + "\\README"), "mine");
}

// ---- Exit codes of runs that fail

// Unattended runs that cannot do what they are asked end with their code
// and without a window (one would hold the run until the bound): 1639 for
// a tail that is not setup's, 1605 for nothing to uninstall, 1603 for the
// rest. A tail that does not parse is logged where its /log asks.
TEST_F(QuietSetup, RunsThatCannotGoOnEndWithTheirCodeWithoutAWindow) {
  struct FailureCase {
    const char *name;
    std::string tail;
    int code;
  };
  const FailureCase cases[] = {
      {"unknown switch", "/quiet /S", 1639},
      {"unknown switch alone", "/S", 1639},
      {"a value to a switch without one", "/quiet=yes", 1639},
      {"folder without its closing quote", "/quiet /dir=\"C:\\Tools", 1639},
      {"folder with uninstall", "/uninstall /quiet /dir=\"C:\\Tools\"", 1639},
      {"uninstall twice", "/uninstall /uninstall", 1639},
      {"relative folder", "/quiet /dir=Tools", 1603},
      {"a drive root", "/quiet /dir=\"C:\\\\\"", 1603},
      {"log that cannot be written", "/quiet /log=\"" + work + "\\none\\setup.log\"", 1603},
      {"uninstall without a record", "/uninstall /quiet", 1605},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunQuiet(c.tail), c.code);
    EXPECT_FALSE(RecordExists());
    EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
  }
  EXPECT_EQ(RunQuiet("/QUIET /S" + LogSwitch()), 1639);
  EXPECT_TRUE(Contains(Log(), "Command line not understood: `/S' is not a switch of setup\r\n"))
      << Log();
  EXPECT_TRUE(Contains(Log(), "Exit code 1639\r\n")) << Log();
}

// ---- Uninstall

// A library that a program has loaded is deleted at the next start; the
// uninstall says a restart finishes it (3010), and the record goes. An
// install before that start keeps its files.
TEST_F(QuietSetup, UninstallSchedulesALoadedLibraryForTheNextStart) {
  std::string folder = work + "\\Tools";
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  std::string library = SystemDir() + "\\havlo.dll";
  HMODULE loaded = LoadLibraryA(library.c_str());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(RunQuietFrom(folder, "/uninstall /quiet" + LogSwitch()), 3010) << Log();
  FreeLibrary(loaded);
  EXPECT_TRUE(IsScheduled("delete \\??\\" + library));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + folder + "\\setup.exe"));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + folder));
  EXPECT_TRUE(Contains(Log(), "Deleted at the next start " + library + ": ")) << Log();
  EXPECT_TRUE(Contains(Log(), "Exit code 3010\r\n")) << Log();
  EXPECT_FALSE(RecordExists());
  SERVICE_STATUS_PROCESS status;
  EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
  EXPECT_TRUE(WaitUntilDeleted(folder + "\\setup.exe"));

  // Installed again before that start: what the uninstall scheduled for
  // deletion is withdrawn for every file installed now.
  ASSERT_EQ(RunQuiet("/quiet /dir=\"" + folder + "\""), 0);
  EXPECT_FALSE(IsScheduled("delete \\??\\" + library));
  EXPECT_FALSE(IsScheduled("delete \\??\\" + folder + "\\setup.exe"));
  EXPECT_FALSE(IsScheduled("delete \\??\\" + folder));
  ExpectInstalledFrom(release, folder);
}

// The program of a service that stays stop pending is deleted at the next
// start; the dialog says a restart finishes the removal.
TEST_F(QuietSetup, UninstallSchedulesTheProgramOfAServiceStillStopping) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  std::string program = SystemDir() + "\\havlo.exe";
  ASSERT_TRUE(CopyFileA(WindowsPathOfUnixPath(HAVLO_STOP_WAIT_SERVICE).c_str(), program.c_str(),
                        FALSE));
  ASSERT_EQ(HavloServiceInstall(("\"" + program + "\" pending").c_str()), 0u);
  ASSERT_EQ(HavloServiceStart(), 0u);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  Start("/uninstall", work);
  Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
  Answer("Error", "CheckPoint break", IDOK, "uninstall-checkpoint-break");
  Answer("Uninstall",
         "HAVLO has been uninstalled from your computer.  Some files are in use; a restart of "
         "the computer finishes the removal.",
         IDOK, "uninstall-restart");
  EXPECT_EQ(Exit(), 3010);
  EXPECT_TRUE(IsScheduled("delete \\??\\" + program));
  EXPECT_FALSE(RecordExists());
  ReleaseTestService();
}

// The batch gives up on a setup.exe that stays held, after its bound (made
// small here), and deletes itself; the next start removes setup.exe and
// the folder, as setup scheduled.
TEST_F(QuietSetup, TheBatchGivesUpOnAHeldSetupAfterItsBound) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  std::string installed = folder + "\\setup.exe";
  HANDLE held = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetEnvironmentVariableA("HAVLO_SETUP_BATCH_TRIES", "3");
  SetEnvironmentVariableA("HAVLO_SETUP_BATCH_PAUSE", "0");
  int code = RunQuiet("/uninstall /quiet");
  SetEnvironmentVariableA("HAVLO_SETUP_BATCH_TRIES", nullptr);
  SetEnvironmentVariableA("HAVLO_SETUP_BATCH_PAUSE", nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(WaitUntilDeleted(BatchFile));
  EXPECT_TRUE(Exists(installed));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + installed));
  EXPECT_TRUE(IsScheduled("delete \\??\\" + folder));
  CloseHandle(held);
}

}  // namespace
