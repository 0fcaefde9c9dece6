// setup.exe driven end to end, as a user drives it: through its real
// dialogs and message boxes, against the prefix's real service manager,
// registry and system directory. Every case starts and ends with no
// service "havlo", no uninstall record and no havlo files in the system
// directory (CTest runs the cases one at a time, see CMakeLists.txt).
#include <gtest/gtest.h>

#include "client/havlo.h"

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "tools/service_control.h"

namespace {

const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";
const char BatchFile[] = "C:\\delhavlo.bat";

// Names of the release folder, in the order setup copies them.
const char *const InstalledFiles[] = {"setup.exe", "license.txt", "README", "havlo.lib",
                                      "havlo.h"};
const char *const SystemFiles[] = {"havlo.dll", "havlo.exe"};

const char UninstallAsk[] = "Are you sure that you want to uninstall HAVLO?";
const char UninstallDone[] = "HAVLO has been successfully uninstalled from your computer.";
const char UninstallPartial[] =
    "HAVLO has been partially uninstalled from your computer.  Some files remain that you may "
    "delete manually.";
const char NoRecord[] = "An error occurred uninstalling HAVLO.";

std::string SystemDir() {
  char windowsDir[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  return std::string(windowsDir) + "\\system32";
}

bool Exists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits, within the driver's bound, until path no longer exists.
bool WaitUntilDeleted(const std::string &path) {
  for (DWORD waited = 0; waited < DRIVER_WAIT_MS; waited += 20) {
    if (!Exists(path)) return true;
    Sleep(20);
  }
  return false;
}

// A REG_SZ of the record; "<missing>" when absent.
std::string RecordValue(const char *name) {
  char value[1024];
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<no record>";
  }
  LONG result = RegQueryValueExA(key, name, NULL, &type, (BYTE *)value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
  value[size] = 0;
  return value;
}

bool RecordExists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Writes a record with the given values; a null value is left out.
void WriteRecord(const char *location, const char *uninstallString) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, NULL, 0, KEY_WRITE, NULL, &key,
                            NULL),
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

// No service, no record, no havlo files in the system directory.
void CleanSystem() {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0) {
    HavloServiceStop(NULL);
    HavloServiceAwait(SERVICE_STOPPED, DRIVER_WAIT_MS, &status);
    HavloServiceRemove();
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  for (const char *name : SystemFiles) DeleteFileA((SystemDir() + "\\" + name).c_str());
  DeleteFileA(BatchFile);
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CleanSystem();
    work = MakeWorkFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(work.empty());
    release = work + "\\release";
    ASSERT_TRUE(CreateDirectoryA(release.c_str(), NULL));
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
  void TearDown() override {
    if (setup.info.hProcess) WaitForHostExit(&setup);
    CleanSystem();
    RemoveTree(work);
  }

  // Starts the release folder's setup.exe in folder.
  void Start(const std::string &arguments, const std::string &folder) {
    ASSERT_TRUE(StartProgram(release + "\\setup.exe", arguments, folder, &setup));
  }
  int Exit() { return WaitForHostExit(&setup); }

  // Waits for the dialog or box with caption, saves its screenshot, checks
  // the text of a box (unless text is null), presses button and waits
  // until it is gone.
  void Answer(const char *caption, const char *text, int button, const char *screenshot) {
    HWND box = WaitForDialog(setup, caption);
    ASSERT_TRUE(box) << "no window \"" << caption << "\"";
    if (text) {
      EXPECT_EQ(MessageBoxText(box), text);
    }
    SaveScreenshot(box, screenshot);
    ASSERT_TRUE(PressButton(box, button));
    ASSERT_TRUE(WaitUntilGone(box));
  }
  // Types folder into the folder dialog and presses Install; returns the
  // dialog, which stays while it asks or reports, and passes out the text it
  // showed first.
  HWND EnterFolder(const std::string &folder, const char *screenshot, std::string *shown = NULL) {
    HWND dialog = WaitForDialog(setup, "HAVLO Installation");
    EXPECT_TRUE(dialog);
    if (!dialog) return NULL;
    if (shown) *shown = ControlText(dialog, 1002);
    SaveScreenshot(dialog, screenshot);
    EXPECT_TRUE(SetControlText(dialog, 1002, folder));
    EXPECT_TRUE(PressButton(dialog, IDOK));
    return dialog;
  }
  // Licence, then folder, typed as typed, that does not exist yet and is
  // created as created.
  void InstallInto(const std::string &typed, const std::string &created) {
    Start("", release);
    Answer("License Agreement", NULL, IDOK, "setup-license");
    HWND dialog = EnterFolder(typed, "setup-folder");
    Answer("Install", ("`" + created + "' does not exist.  Do you want to create it?").c_str(),
           IDYES, "setup-create-folder");
    EXPECT_TRUE(WaitUntilGone(dialog));
  }

  std::string work, release;
  HostProcess setup = {};
};

void ExpectServiceDefinition() {
  SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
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
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// ---- Install ---------------------------------------------------------------

// The whole install into a folder typed with two trailing backslashes, then
// a second install over it once the service has stopped.
TEST_F(SetupTest, InstallsCopiesRecordsAndStartsTheServiceThenRefusesASecondService) {
  std::string folder = work + "\\Tools";
  InstallInto(folder + "\\\\", folder);
  Answer("Success", "Installation completed successfully!", IDOK, "setup-success");
  EXPECT_EQ(Exit(), 0);

  for (const char *name : InstalledFiles) {
    std::string installed = ReadFileBytes(folder + "\\" + name);
    EXPECT_FALSE(installed.empty()) << name;
    EXPECT_TRUE(installed == ReadFileBytes(release + "\\" + name)) << name;
  }
  for (const char *name : SystemFiles) {
    std::string installed = ReadFileBytes(SystemDir() + "\\" + name);
    EXPECT_FALSE(installed.empty()) << name;
    EXPECT_TRUE(installed == ReadFileBytes(release + "\\" + name)) << name;
  }
  EXPECT_EQ(RecordValue("DisplayName"), "havlo");
  EXPECT_EQ(RecordValue("InstallLocation"), folder);
  EXPECT_EQ(RecordValue("UninstallString"), "\"" + folder + "\\setup.exe\" /uninstall");
  ExpectServiceDefinition();
  SERVICE_STATUS_PROCESS status;
  EXPECT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status))
      << "state " << status.dwCurrentState;
  // A client gets bytes from the installed service (its first output takes
  // a few seconds of gathering).
  unsigned char bytes[16];
  EXPECT_EQ(HavloRandomBytes(bytes, sizeof bytes, 60000), HAVLO_OK);

  // The running service holds havlo.exe; a stopped one leaves only its
  // registration in the way.
  HavloServiceStop(NULL);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, DRIVER_WAIT_MS, &status));
  // Over the first installation: the folder exists, every file is copied
  // again and the record rewritten; only the service is refused.
  ASSERT_TRUE(WriteFileBytes(folder + "\\README", "stale"));
  ASSERT_TRUE(WriteFileBytes(SystemDir() + "\\havlo.dll", "stale"));
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  Start("", release);
  Answer("License Agreement", NULL, IDOK, "setup-license");
  EXPECT_TRUE(WaitUntilGone(EnterFolder(folder, "setup-folder")));
  Answer("Fatal Error", "Service registration failed.  HAVLO is not properly installed.", IDOK,
         "setup-service-failed");
  EXPECT_EQ(Exit(), 1);
  EXPECT_TRUE(ReadFileBytes(folder + "\\README") == ReadFileBytes(release + "\\README"));
  EXPECT_TRUE(ReadFileBytes(SystemDir() + "\\havlo.dll") ==
              ReadFileBytes(release + "\\havlo.dll"));
  EXPECT_EQ(RecordValue("InstallLocation"), folder);
  EXPECT_EQ(HavloServiceQuery(&status), 0u);
}

// A folder picked through the folder picker, which on Wine moves the
// process's current folder as it browses: the files still come from the
// folder setup was started in.
TEST_F(SetupTest, InstallsIntoAFolderPickedByBrowsing) {
  std::string inner = work + "\\pick\\Inner";
  ASSERT_TRUE(CreateDirectoryA((work + "\\pick").c_str(), NULL));
  ASSERT_TRUE(CreateDirectoryA(inner.c_str(), NULL));
  Start("", release);
  Answer("License Agreement", NULL, IDOK, "setup-license");
  HWND dialog = WaitForDialog(setup, "HAVLO Installation");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(SetControlText(dialog, 1002, work + "\\pick\\Not Yet Made"));
  ASSERT_TRUE(PressButton(dialog, 1003));
  HWND picker = WaitForDialog(setup, "Installation Path");
  ASSERT_TRUE(picker);
  HWND list = GetDlgItem(picker, 1121);
  int entry = -1;
  for (DWORD waited = 0; waited < DRIVER_WAIT_MS && entry < 0; waited += 20) {
    entry = FindFolderEntry(list, "Inner");
    if (entry < 0) Sleep(20);
  }
  ASSERT_GE(entry, 0);
  SaveScreenshot(picker, "setup-folder-picker");
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(list, LB_SETCURSEL, entry, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &ignored);
  ASSERT_TRUE(PostMessageA(picker, WM_COMMAND, MAKEWPARAM(1121, LBN_DBLCLK), (LPARAM)list));
  for (DWORD waited = 0; waited < DRIVER_WAIT_MS; waited += 20) {
    if (Lower(ControlText(picker, 1152)) == Lower(inner)) break;
    Sleep(20);
  }
  ASSERT_TRUE(PressButton(picker, IDOK));
  ASSERT_TRUE(WaitUntilGone(picker));
  ASSERT_EQ(Lower(ControlText(dialog, 1002)), Lower(inner));
  ASSERT_TRUE(PressButton(dialog, IDOK));
  ASSERT_TRUE(WaitUntilGone(dialog));
  Answer("Success", "Installation completed successfully!", IDOK, "setup-success");
  EXPECT_EQ(Exit(), 0);
  for (const char *name : InstalledFiles) {
    EXPECT_TRUE(ReadFileBytes(inner + "\\" + name) == ReadFileBytes(release + "\\" + name))
        << name;
  }
  EXPECT_EQ(Lower(RecordValue("InstallLocation")), Lower(inner));
}

// A release file missing: every Retry brings back the folder dialog (now
// without the trailing backslashes) and repeats the pass; Cancel ends it.
TEST_F(SetupTest, MissingReleaseFileOffersRetryAndCancel) {
  ASSERT_TRUE(DeleteFileA((release + "\\README").c_str()));
  std::string folder = work + "\\Tools";
  InstallInto(folder + "\\\\", folder);
  const char copyFailed[] = "Copy operation failed!";
  Answer("Error", copyFailed, 4 /* Retry */, "setup-copy-failed");
  std::string shown;
  HWND dialog = EnterFolder(folder, "setup-folder-again", &shown);
  EXPECT_EQ(shown, folder);
  EXPECT_TRUE(WaitUntilGone(dialog));
  Answer("Error", copyFailed, IDCANCEL, "setup-copy-failed-again");
  EXPECT_EQ(Exit(), 1);
  // What was copied before the failure stays; nothing after it is made.
  EXPECT_TRUE(Exists(folder + "\\setup.exe"));
  EXPECT_TRUE(Exists(folder + "\\license.txt"));
  EXPECT_FALSE(Exists(folder + "\\havlo.lib"));
  EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
  EXPECT_FALSE(RecordExists());
}

// Only the exact tail "/uninstall" uninstalls; No then ends with 1.
TEST_F(SetupTest, OnlyTheExactUninstallTailUninstalls) {
  struct TailCase {
    const char *tail;
    bool uninstalls;
  };
  const TailCase cases[] = {
      {"/uninstall", true}, {"/Uninstall", false}, {"/uninstall ", false}, {"-uninstall", false}};
  for (const TailCase &c : cases) {
    SCOPED_TRACE(c.tail);
    Start(c.tail, release);
    if (c.uninstalls) {
      Answer("Uninstall", UninstallAsk, IDNO, "uninstall-ask");
    } else {
      Answer("License Agreement", NULL, IDCANCEL, "setup-license-declined");
    }
    EXPECT_EQ(Exit(), 1);
  }
}

// ---- Uninstall -------------------------------------------------------------

// An installation laid out by hand: the five files in folder, the two in
// the system directory, and the record pointing at them.
void LayOutInstallation(const std::string &release, const std::string &folder) {
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
  for (const char *name : InstalledFiles) {
    ASSERT_TRUE(CopyFileA((release + "\\" + name).c_str(), (folder + "\\" + name).c_str(), FALSE));
  }
  for (const char *name : SystemFiles) {
    ASSERT_TRUE(
        CopyFileA((release + "\\" + name).c_str(), (SystemDir() + "\\" + name).c_str(), FALSE));
  }
  WriteRecord(folder.c_str(), ("\"" + folder + "\\setup.exe\" /uninstall").c_str());
}

// A full uninstall of a real installation with its running service, run
// from the installed copy. The installed setup.exe is held open so that the
// batch file cannot finish before its text has been read.
TEST_F(SetupTest, UninstallsARunningInstallationAndItsBatchRemovesTheRest) {
  std::string folder = work + "\\Tools";
  InstallInto(folder, folder);
  Answer("Success", "Installation completed successfully!", IDOK, "setup-success");
  ASSERT_EQ(Exit(), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));

  std::string installed = folder + "\\setup.exe";
  ASSERT_TRUE(StartProgram(installed, "/uninstall", work, &setup));
  Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
  HWND done = WaitForDialog(setup, "Uninstall");
  ASSERT_TRUE(done);
  EXPECT_EQ(MessageBoxText(done), UninstallDone);
  SaveScreenshot(done, "uninstall-done");
  EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
  for (int i = 1; i < 5; i++) EXPECT_FALSE(Exists(folder + "\\" + InstalledFiles[i]));
  for (const char *name : SystemFiles) EXPECT_FALSE(Exists(SystemDir() + "\\" + name)) << name;
  EXPECT_FALSE(RecordExists());
  EXPECT_TRUE(Exists(installed));

  HANDLE hold = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            0, NULL);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(PressButton(done, IDOK));
  EXPECT_EQ(Exit(), 0);
  std::string batch;
  for (DWORD waited = 0; waited < DRIVER_WAIT_MS && batch.empty(); waited += 20) {
    batch = ReadFileBytes(BatchFile);
    if (batch.empty()) Sleep(20);
  }
  EXPECT_EQ(batch, ":Repeat\r\ndel \"" + installed + "\"\r\nif exist \"" + installed +
                       "\" goto Repeat\r\nrmdir \"" + folder +
                       "\"\r\ndel \"\\delhavlo.bat\"\r\n");
  CloseHandle(hold);
  EXPECT_TRUE(WaitUntilDeleted(BatchFile));
  EXPECT_FALSE(Exists(installed));
  EXPECT_FALSE(Exists(folder));
}

// Uninstalls of hand-made installations, run from the release folder's
// copy of setup: the batch deletes the copy that the record names.
TEST_F(SetupTest, UninstallRemovesWhatTheRecordNames) {
  SetEnvironmentVariableA("HAVLOTEST", "v");
  struct RemoveCase {
    const char *name;
    const char *folder;     // under the work folder
    const char *deleted;    // a file the user deleted before, or null
    const char *userFile;   // a file of the user's own, or null
    const char *message;
    bool registered;  // a service registered but not running
  };
  const RemoveCase cases[] = {
      {"plain", "Tools", NULL, NULL, UninstallDone, false},
      {"stopped service", "Tools", NULL, NULL, UninstallDone, true},
      {"blanks", "My Tools", NULL, NULL, UninstallDone, false},
      {"file already gone", "Tools", "README", NULL, UninstallPartial, false},
      {"user's file", "Tools", NULL, "notes.txt", UninstallDone, false},
      // Expanded, the folder would read "avb 100" (and 100% would lose its %).
      {"percent", "a%HAVLOTEST%b 100%", NULL, NULL, UninstallDone, false},
  };
  // What the batch would act on if it expanded the variable.
  std::string decoy = work + "\\avb 100";
  ASSERT_TRUE(CreateDirectoryA(decoy.c_str(), NULL));
  ASSERT_TRUE(WriteFileBytes(decoy + "\\setup.exe", "decoy"));
  for (const RemoveCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = work + "\\" + c.folder;
    LayOutInstallation(release, folder);
    if (c.deleted) {
      ASSERT_TRUE(DeleteFileA((folder + "\\" + c.deleted).c_str()));
    }
    if (c.userFile) {
      ASSERT_TRUE(WriteFileBytes(folder + "\\" + c.userFile, "mine"));
    }
    if (c.registered) {
      ASSERT_EQ(HavloServiceInstall((SystemDir() + "\\havlo.exe").c_str()), 0u);
    }
    Start("/uninstall", work);
    Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
    Answer("Uninstall", c.message, IDOK,
           c.message == UninstallDone ? "uninstall-done" : "uninstall-partial");
    EXPECT_EQ(Exit(), 0);
    EXPECT_TRUE(WaitUntilDeleted(BatchFile));
    EXPECT_TRUE(WaitUntilDeleted(folder + "\\setup.exe"));
    EXPECT_FALSE(RecordExists());
    for (const char *name : SystemFiles) EXPECT_FALSE(Exists(SystemDir() + "\\" + name));
    SERVICE_STATUS_PROCESS status;
    EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(Exists(release + "\\setup.exe"));
    if (c.userFile) {
      EXPECT_EQ(ReadFileBytes(folder + "\\" + c.userFile), "mine");
      RemoveTree(folder);
    } else {
      EXPECT_FALSE(Exists(folder));
    }
  }
  EXPECT_EQ(ReadFileBytes(decoy + "\\setup.exe"), "decoy");
}

// Without a usable record nothing is touched, not even a registered
// service: no record, or a location or uninstall string that is missing,
// empty, relative, a drive root, or without its closing quote.
TEST_F(SetupTest, UninstallWithoutAUsableRecordTouchesNothing) {
  ASSERT_EQ(HavloServiceInstall((SystemDir() + "\\havlo.exe").c_str()), 0u);
  std::string folder = work + "\\Tools";
  std::string quoted = "\"" + folder + "\\setup.exe\" /uninstall";
  struct RecordCase {
    const char *name;
    bool record;
    std::string location;  // "<none>" leaves the value out
    std::string uninstallString;
  };
  const RecordCase cases[] = {
      {"no record", false, "", ""},
      {"location missing", true, "<none>", quoted},
      {"location empty", true, "", quoted},
      {"location relative", true, "Tools", quoted},
      {"location a drive root", true, "C:\\", quoted},
      {"location a bare drive", true, "C:", quoted},
      {"location rooted without drive", true, "\\Tools", quoted},
      {"string missing", true, folder, "<none>"},
      {"string empty", true, folder, ""},
      {"string without closing quote", true, folder, "\"" + folder + "\\setup.exe /uninstall"},
      {"string relative", true, folder, "\"setup.exe\" /uninstall"},
  };
  // The files are both in the recorded folder and in the folder setup
  // runs in, where a relative path would find them.
  LayOutInstallation(release, folder);
  for (const RecordCase &c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
    if (c.record) {
      WriteRecord(c.location == "<none>" ? NULL : c.location.c_str(),
                  c.uninstallString == "<none>" ? NULL : c.uninstallString.c_str());
    }
    Start("/uninstall", folder);
    Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
    Answer("Fatal Error", NoRecord, IDOK, "uninstall-no-record");
    EXPECT_EQ(Exit(), 1);
    for (const char *name : InstalledFiles) EXPECT_TRUE(Exists(folder + "\\" + name)) << name;
    for (const char *name : SystemFiles) EXPECT_TRUE(Exists(SystemDir() + "\\" + name)) << name;
    EXPECT_EQ(RecordExists(), c.record);
    EXPECT_FALSE(Exists(BatchFile));
    SERVICE_STATUS_PROCESS status;
    EXPECT_EQ(HavloServiceQuery(&status), 0u);
  }
}

}  // namespace
