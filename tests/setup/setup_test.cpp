// setup.exe driven end to end, as a user drives it: through its real
// dialogs and message boxes, against the prefix's real service manager,
// registry and system directory.
#include "client/havlo.h"

#include "setup_fixture.h"
#include "tools/service_control.h"

namespace {

// ---- Install

// The whole install into a folder typed with two trailing backslashes, then
// a second install over it once the service has stopped, which offers the
// recorded folder and updates the installation there.
TEST_F(SetupTest, InstallsCopiesRecordsAndStartsTheServiceThenUpdatesItOverAStoppedService) {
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
  EXPECT_EQ(HavloRandomBytes(bytes, sizeof bytes, TEST_BYTES_BOUND_MS(sizeof bytes)),
            HAVLO_OK);

  // Over the first installation, its service stopped and a stale file in
  // each place: every file is copied again, the existing service is
  // reconfigured and started, the record rewritten.
  HavloServiceStop(nullptr);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, DRIVER_WAIT_MS, &status));
  ASSERT_TRUE(WriteFileBytes(folder + "\\README", "stale"));
  ASSERT_TRUE(WriteFileBytes(SystemDir() + "\\havlo.dll", "stale"));
  Start("", release);
  Answer("License Agreement", nullptr, IDOK, "setup-license");
  std::string offered;
  EXPECT_TRUE(WaitUntilGone(EnterFolder(folder, "setup-folder", &offered)));
  EXPECT_EQ(offered, folder);
  Answer("Success", "Installation completed successfully!", IDOK, "setup-success");
  EXPECT_EQ(Exit(), 0);
  EXPECT_TRUE(ReadFileBytes(folder + "\\README") == ReadFileBytes(release + "\\README"));
  EXPECT_TRUE(ReadFileBytes(SystemDir() + "\\havlo.dll") ==
              ReadFileBytes(release + "\\havlo.dll"));
  EXPECT_EQ(RecordValue("InstallLocation"), Stored(folder));
  ExpectServiceDefinition();
  EXPECT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status))
      << "state " << status.dwCurrentState;
}

// A folder picked through the folder picker, which on Wine moves the
// process's current folder as it browses: the files still come from the
// folder setup was started in.
TEST_F(SetupTest, InstallsIntoAFolderPickedByBrowsing) {
  std::string inner = work + "\\pick\\Inner";
  ASSERT_TRUE(CreateDirectoryA((work + "\\pick").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(inner.c_str(), nullptr));
  Start("", release);
  Answer("License Agreement", nullptr, IDOK, "setup-license");
  HWND dialog = WaitForDialog(setup, "HAVLO Installation");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(SetControlText(dialog, 1002, work + "\\pick\\Not Yet Made"));
  ASSERT_TRUE(PressButton(dialog, 1003));
  HWND picker = WaitForDialog(setup, "Installation Path");
  ASSERT_TRUE(picker);
  HWND list = GetDlgItem(picker, 1121);
  int entry = -1;
  WaitUntil([&] { return (entry = FindFolderEntry(list, "Inner")) >= 0; }, DRIVER_WAIT_MS,
            DRIVER_POLL_MS);
  ASSERT_GE(entry, 0);
  SaveScreenshot(picker, "setup-folder-picker");
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(list, LB_SETCURSEL, entry, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &ignored);
  ASSERT_TRUE(PostMessageA(picker, WM_COMMAND, MAKEWPARAM(1121, LBN_DBLCLK), (LPARAM)list));
  WaitUntil([&] { return Lower(ControlText(picker, 1152)) == Lower(inner); }, DRIVER_WAIT_MS,
            DRIVER_POLL_MS);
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

// A release file missing: the message names the file and the reason, every
// Retry brings back the folder dialog (now without the trailing
// backslashes; the files setup copied into it are not taken for the
// user's) and repeats the pass; Cancel ends it.
TEST_F(SetupTest, MissingReleaseFileOffersRetryAndCancel) {
  ASSERT_TRUE(DeleteFileA((release + "\\README").c_str()));
  std::string folder = work + "\\Tools";
  InstallInto(folder + "\\\\", folder);
  // The system's own words for the reason.
  char reason[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_FILE_NOT_FOUND, 0, reason, sizeof reason, nullptr);
  while (length > 0 && strchr("\r\n ", reason[length - 1])) reason[--length] = 0;
  const std::string copyFailed = "Copy operation failed!  `" + release +
                                 "\\README' could not be copied to `" + folder +
                                 "\\README':  " + reason;
  Answer("Error", copyFailed.c_str(), 4 /* Retry */, "setup-copy-failed");
  std::string shown;
  HWND dialog = EnterFolder(folder, "setup-folder-again", &shown);
  EXPECT_EQ(shown, folder);
  EXPECT_TRUE(WaitUntilGone(dialog));
  Answer("Error", copyFailed.c_str(), IDCANCEL, "setup-copy-failed-again");
  EXPECT_EQ(Exit(), 1603);
  // What was copied before the failure is taken away again, and so is the
  // folder setup created.
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
  EXPECT_FALSE(RecordExists());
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

// "/uninstall" uninstalls in any case of its letters; No, like a declined
// licence, ends with 1602, cancelled by the user. A tail that is not
// setup's ends at once with 1639 and no window.
TEST_F(SetupTest, UninstallTailsInAnyCaseUninstallAndOthersEndWith1639) {
  struct TailCase {
    const char *tail;
    bool uninstalls;
  };
  const TailCase cases[] = {{"/uninstall", true},    {"/Uninstall", true},  {"/UNINSTALL ", true},
                            {"-uninstall", false},   {"/uninstal", false},  {"uninstall", false}};
  for (const TailCase &c : cases) {
    SCOPED_TRACE(c.tail);
    Start(c.tail, release);
    if (c.uninstalls) {
      Answer("Uninstall", UninstallAsk, IDNO, "uninstall-ask");
      EXPECT_EQ(Exit(), 1602);
    } else {
      EXPECT_EQ(Exit(), 1639);
    }
  }
}

// ---- Uninstall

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

  HANDLE hold = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(PressButton(done, IDOK));
  EXPECT_EQ(Exit(), 0);
  std::string batch;
  WaitUntil([&] { return !(batch = ReadFileBytes(BatchFile)).empty(); }, DRIVER_WAIT_MS,
            DRIVER_POLL_MS);
  EXPECT_EQ(batch, "set havlo_tries=0\r\n:Repeat\r\ndel \"" + installed +
                       "\"\r\nif not exist \"" + installed +
                       "\" goto Removed\r\nset /a havlo_tries+=1\r\n"
                       "if %havlo_tries% geq 120 goto End\r\nping -n 2 127.0.0.1 >nul\r\n"
                       "goto Repeat\r\n:Removed\r\nrmdir \"" +
                       folder + "\"\r\n:End\r\ndel \"\\delhavlo.bat\"\r\n");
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
      {"plain", "Tools", nullptr, nullptr, UninstallDone, false, false},
      {"stopped service", "Tools", nullptr, nullptr, UninstallDone, true, false},
      {"blanks", "My Tools", nullptr, nullptr, UninstallDone, false, false},
      // Nothing of it remains, so nothing is left to delete by hand.
      {"file already gone", "Tools", "README", nullptr, UninstallDone, false, false},
      {"user's file", "Tools", nullptr, "notes.txt", UninstallDone, false, false},
      // Expanded, the folder would read "avb 100" (and 100% would lose its %).
      {"percent", "a%HAVLOTEST%b 100%", nullptr, nullptr, UninstallDone, false, false},
      {"read-only files", "Tools", nullptr, nullptr, UninstallDone, false, true},
      // The batch is read in the OEM code page, the record is ANSI.
      {"e-diaeresis", "T\xebst", nullptr, nullptr, UninstallDone, false, false},
      // The longest folder: its longest file's path is then 259 characters.
      {"222 characters", NameOfLength(work, 222), nullptr, nullptr, UninstallDone, false, false},
      {"232 characters", NameOfLength(work, 232), nullptr, nullptr, UninstallDone, false, false},
  };
  // What the batch would act on if it expanded the variable.
  std::string decoy = work + "\\avb 100";
  ASSERT_TRUE(CreateDirectoryA(decoy.c_str(), nullptr));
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
      // Nothing installed: the code Windows Installer gives an unknown product.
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
      WriteRecord(c.location == "<none>" ? nullptr : c.location.c_str(),
                  c.uninstallString == "<none>" ? nullptr : c.uninstallString.c_str());
    }
    Start("/uninstall", folder);
    Answer("Uninstall", UninstallAsk, IDYES, "uninstall-ask");
    if (c.record) {
      Answer("Fatal Error", NoRecord, IDOK, "uninstall-no-record");
      EXPECT_EQ(Exit(), 1603);
    } else {
      Answer("Uninstall", NotInstalled, IDOK, "uninstall-not-installed");
      EXPECT_EQ(Exit(), 1605);
    }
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

// ---- The stop wait, with the tests' own service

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
  WaitUntil([&] { return (error = HavloServiceQuery(&status)) == ERROR_SERVICE_DOES_NOT_EXIST; },
            DRIVER_WAIT_MS, DRIVER_POLL_MS);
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
  EXPECT_EQ(Exit(), 1603);
  for (const char *name : InstalledFiles) EXPECT_TRUE(Exists(folder + "\\" + name)) << name;
  for (const char *name : SystemFiles) EXPECT_TRUE(Exists(SystemDir() + "\\" + name)) << name;
  EXPECT_TRUE(RecordExists());
  EXPECT_FALSE(Exists(BatchFile));
  ASSERT_EQ(HavloServiceQuery(&status), 0u);
  EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_RUNNING);
}

}  // namespace
