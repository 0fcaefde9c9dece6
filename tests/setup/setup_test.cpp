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

#include "dialog_answer.h"
#include "dialog_driver.h"
#include "tools/service_control.h"

namespace {

const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";
const char BatchFile[] = "C:\\delhavlo.bat";

// Names of the release folder, in the order setup copies them.
const char *const InstalledFiles[] = {"setup.exe",          "license.txt", "README",
                                      "havlo.lib",          "havlo.h",     "havlo64.lib",
                                      "havlo-config.cmake", "havlo-config-version.cmake"};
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

// The bytes of a REG_SZ of the record, as stored (its terminator, if the
// stored length counts it, included); "<missing>" when absent. Wine's
// RegSetValueExA adds a terminator that the caller left out, so the lengths
// setup passes are tested where it passes them (registration_test.cpp).
std::string RecordValue(const char *name) {
  char value[1024];
  DWORD size = sizeof value;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<no record>";
  }
  LONG result = RegQueryValueExA(key, name, NULL, &type, (BYTE *)value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
  return std::string(value, size);
}

// What a REG_SZ value holds whose stored length counts the terminator.
std::string Stored(const std::string &text) { return text + std::string(1, '\0'); }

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

// The event that ends the tests' own service (stop_wait_service.cpp).
const char TestServiceRelease[] = "HavloTestServiceRelease";

// The tests' own service in the given mode, as a program path to register.
std::string TestServiceCommand(const char *mode) {
  return "\"" + WindowsPathOfUnixPath(HAVLO_STOP_WAIT_SERVICE) + "\" " + mode;
}

// Lets the tests' own service stop, if one runs.
void ReleaseTestService() {
  HANDLE release = OpenEventA(EVENT_MODIFY_STATE, FALSE, TestServiceRelease);
  if (!release) return;
  SetEvent(release);
  CloseHandle(release);
}

// No service, no record, no havlo files in the system directory.
void CleanSystem() {
  ReleaseTestService();
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0) {
    HavloServiceStop(NULL);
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
    AnswerDialog(setup, caption, text, button, screenshot);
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
  EXPECT_EQ(RecordValue("DisplayName"), Stored("havlo"));
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
  EXPECT_EQ(RecordValue("UninstallString"), Stored("\"" + folder + "\\setup.exe\" /uninstall"));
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
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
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
  EXPECT_EQ(Lower(RecordValue("InstallLocation")), Lower(Stored(inner)));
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

// A folder name that makes work + "\\" + name exactly length characters.
std::string NameOfLength(const std::string &work, size_t length) {
  return std::string(length - work.size() - 1, 'L');
}

// Folders the dialog takes are uninstalled again: long ones (the longest,
// 232 characters, with its longest file's path 259 characters), and one
// with a character that the ANSI and OEM code pages write differently.
TEST_F(SetupTest, InstallsIntoLongAndNonAsciiFoldersAndUninstallsThem) {
  const std::string folders[] = {work + "\\" + NameOfLength(work, 222),
                                 work + "\\" + NameOfLength(work, 232), work + "\\T\xebst"};
  ASSERT_EQ(folders[1].size(), 232u);
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder.size());
    InstallInto(folder, folder);
    Answer("Success", "Installation completed successfully!", IDOK, "setup-success");
    ASSERT_EQ(Exit(), 0);
    EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
    SERVICE_STATUS_PROCESS status;
    ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));

    ASSERT_TRUE(StartProgram(folder + "\\setup.exe", "/uninstall", work, &setup));
    Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
    Answer("Uninstall", UninstallDone, IDOK, "uninstall-done");
    EXPECT_EQ(Exit(), 0);
    EXPECT_TRUE(WaitUntilDeleted(BatchFile));
    EXPECT_TRUE(WaitUntilDeleted(folder));
    EXPECT_FALSE(RecordExists());
    EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
    RemoveTree(folder);
  }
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
  for (size_t i = 1; i < sizeof InstalledFiles / sizeof InstalledFiles[0]; i++) {
    EXPECT_FALSE(Exists(folder + "\\" + InstalledFiles[i])) << InstalledFiles[i];
  }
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
    std::string folder;     // under the work folder
    const char *deleted;    // a file the user deleted before, or null
    const char *userFile;   // a file of the user's own, or null
    const char *message;
    bool registered;  // a service registered but not running
    bool readOnly;    // every installed file read-only, as from a CD
  };
  const RemoveCase cases[] = {
      {"plain", "Tools", NULL, NULL, UninstallDone, false, false},
      {"stopped service", "Tools", NULL, NULL, UninstallDone, true, false},
      {"blanks", "My Tools", NULL, NULL, UninstallDone, false, false},
      {"file already gone", "Tools", "README", NULL, UninstallPartial, false, false},
      {"user's file", "Tools", NULL, "notes.txt", UninstallDone, false, false},
      // Expanded, the folder would read "avb 100" (and 100% would lose its %).
      {"percent", "a%HAVLOTEST%b 100%", NULL, NULL, UninstallDone, false, false},
      {"read-only files", "Tools", NULL, NULL, UninstallDone, false, true},
      // The batch is read in the OEM code page, the record is ANSI.
      {"e-diaeresis", "T\xebst", NULL, NULL, UninstallDone, false, false},
      // The longest folder: its longest file's path is then 259 characters.
      {"222 characters", NameOfLength(work, 222), NULL, NULL, UninstallDone, false, false},
      {"232 characters", NameOfLength(work, 232), NULL, NULL, UninstallDone, false, false},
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
    if (c.readOnly) {
      for (const char *name : InstalledFiles) {
        ASSERT_TRUE(SetFileAttributesA((folder + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
      }
      for (const char *name : SystemFiles) {
        ASSERT_TRUE(
            SetFileAttributesA((SystemDir() + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
      }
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
    RemoveTree(folder);  // whatever a failed case left
  }
  EXPECT_EQ(ReadFileBytes(decoy + "\\setup.exe"), "decoy");
}

// Without a usable record nothing is touched, not even a registered
// service: no record; a location that is missing, empty, relative, a drive
// root or an alias of one or of a folder above the installation, or that
// holds a line break, a character no path may hold, a trailing blank or one
// without an OEM form; an uninstall string that is missing, empty, without
// its closing quote, or that names anything but the folder's own setup.exe.
TEST_F(SetupTest, UninstallWithoutAUsableRecordTouchesNothing) {
  ASSERT_EQ(HavloServiceInstall((SystemDir() + "\\havlo.exe").c_str()), 0u);
  std::string folder = work + "\\Tools";
  std::string quoted = "\"" + folder + "\\setup.exe\" /uninstall";
  auto setupOf = [](const std::string &location) {
    return "\"" + location + "\\setup.exe\" /uninstall";
  };
  const std::string injected = "C:\\injected.txt";
  // Ends in a letter, so that only the line break makes the path unusable.
  const std::string injection = "\r\necho INJECTED>" + injected + "&rem x";
  const std::string victim = work + "\\victim.txt";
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
      {"location an alias of the drive root", true, "C:\\.", setupOf("C:\\.")},
      {"location above the installation", true, folder + "\\x\\..\\..",
       setupOf(folder + "\\x\\..\\..")},
      {"location with a line break", true, folder + injection, setupOf(folder + injection)},
      {"location with a character no path holds", true, folder + "|x", setupOf(folder + "|x")},
      {"location with a trailing blank", true, folder + " ", setupOf(folder + " ")},
      {"location without an OEM form", true, folder + "\xc3", setupOf(folder + "\xc3")},
      {"location of 248 characters", true, work + "\\" + NameOfLength(work, 248),
       setupOf(work + "\\" + NameOfLength(work, 248))},
      {"string missing", true, folder, "<none>"},
      {"string empty", true, folder, ""},
      {"string without closing quote", true, folder, "\"" + folder + "\\setup.exe /uninstall"},
      {"string relative", true, folder, "\"setup.exe\" /uninstall"},
      {"string with a line break", true, folder,
       "\"" + folder + "\\setup.exe" + injection + "\" /uninstall"},
      {"string names another file", true, folder, "\"" + victim + "\" /uninstall"},
      {"string names another setup", true, folder, setupOf(release)},
  };
  // The files are both in the recorded folder and in the folder setup
  // runs in, where a relative path would find them; aliases would reach the
  // decoys in the drive root and in the folder above the installation.
  LayOutInstallation(release, folder);
  const std::string decoys[] = {"C:\\README", "C:\\license.txt", work + "\\README",
                                work + "\\license.txt", victim};
  for (const std::string &decoy : decoys) ASSERT_TRUE(WriteFileBytes(decoy, "decoy"));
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
    for (const std::string &decoy : decoys) EXPECT_EQ(ReadFileBytes(decoy), "decoy") << decoy;
    EXPECT_EQ(RecordExists(), c.record);
    EXPECT_FALSE(Exists(BatchFile));
    EXPECT_FALSE(Exists(injected));
    SERVICE_STATUS_PROCESS status;
    EXPECT_EQ(HavloServiceQuery(&status), 0u);
  }
  for (const std::string &decoy : decoys) DeleteFileA(decoy.c_str());
  DeleteFileA(injected.c_str());
}

// ---- The stop wait, with the tests' own service ---------------------------

// A service that stays stop pending with one checkpoint: the wait gives up
// ("CheckPoint break"), the service is marked for deletion and the
// uninstall goes on; the manager removes the service once it stops.
TEST_F(SetupTest, UninstallGivesUpOnAServiceThatStaysStopPending) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  ASSERT_EQ(HavloServiceInstall(TestServiceCommand("pending").c_str()), 0u);
  ASSERT_EQ(HavloServiceStart(), 0u);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  Start("/uninstall", work);
  Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
  Answer("Error", "CheckPoint break", IDOK, "uninstall-checkpoint-break");
  Answer("Uninstall", UninstallDone, IDOK, "uninstall-done");
  EXPECT_EQ(Exit(), 0);
  EXPECT_TRUE(WaitUntilDeleted(folder + "\\setup.exe"));
  EXPECT_FALSE(RecordExists());
  ASSERT_EQ(HavloServiceQuery(&status), 0u);
  EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_STOP_PENDING);
  ReleaseTestService();
  DWORD error = 0;
  for (DWORD waited = 0; waited < DRIVER_WAIT_MS; waited += 20) {
    error = HavloServiceQuery(&status);
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) break;
    Sleep(20);
  }
  EXPECT_EQ(error, (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
}

// A running service that accepts no stop: message 323, exit code 1, and
// nothing is touched.
TEST_F(SetupTest, UninstallOfAServiceThatRefusesToStopTouchesNothing) {
  std::string folder = work + "\\Tools";
  LayOutInstallation(release, folder);
  ASSERT_EQ(HavloServiceInstall(TestServiceCommand("refuse").c_str()), 0u);
  ASSERT_EQ(HavloServiceStart(), 0u);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  Start("/uninstall", work);
  Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
  Answer("Fatal Error",
         "An error occurred uninstalling HAVLO.  The service could not be stopped.", IDOK,
         "uninstall-not-stopped");
  EXPECT_EQ(Exit(), 1);
  for (const char *name : InstalledFiles) EXPECT_TRUE(Exists(folder + "\\" + name)) << name;
  for (const char *name : SystemFiles) EXPECT_TRUE(Exists(SystemDir() + "\\" + name)) << name;
  EXPECT_TRUE(RecordExists());
  EXPECT_FALSE(Exists(BatchFile));
  ASSERT_EQ(HavloServiceQuery(&status), 0u);
  EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_RUNNING);
}

}  // namespace
