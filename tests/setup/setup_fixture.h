// The end-to-end installer tests' shared ground: the prefix's record, system
// files and service as setup leaves them, a release folder of the tests'
// own, and setup.exe started from it. Every case starts and ends with no
// service "havlo", no uninstall record and no havlo files in the system
// directory (CTest runs the cases one at a time, see CMakeLists.txt).
#ifndef HAVLO_TESTS_SETUP_SETUP_FIXTURE_H
#define HAVLO_TESTS_SETUP_SETUP_FIXTURE_H

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_answer.h"
#include "dialog_driver.h"
#include "scheduled_operations.h"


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
const char NotInstalled[] = "HAVLO is not installed on this computer.";

// The event that ends the tests' own service (stop_wait_service.cpp).
const char TestServiceRelease[] = "HavloTestServiceRelease";

// The system directory of a 32-bit program.
std::string SystemDir();
// The bytes of a REG_SZ of the record, as stored (its terminator, if the
// stored length counts it, included); "<missing>" when absent, "<no
// record>" without a record.
std::string RecordValue(const char *name);
// A REG_DWORD of the record; -1 when absent or of another type.
long long RecordNumber(const char *name);
// What a REG_SZ value holds whose stored length counts the terminator.
std::string Stored(const std::string &text);
bool RecordExists();
// Writes a record with the given values; a null value is left out.
void WriteRecord(const char *location, const char *uninstallString);
// The tests' own service in the given mode, as a program path to register.
std::string TestServiceCommand(const char *mode);
// Lets the tests' own service stop, if one runs.
void ReleaseTestService();
// No service, no record, no havlo files in the system directory (setup's
// temporary ones included), nothing scheduled for the next start.
void CleanSystem();
// The service's definition as setup makes it.
void ExpectServiceDefinition();
// A folder name that makes work + "\\" + name exactly length characters.
std::string NameOfLength(const std::string &work, size_t length);
// An installation laid out by hand: the five files in folder, the two in
// the system directory, and the record pointing at them.
void LayOutInstallation(const std::string &release, const std::string &folder);
// The release folder's programs and README, changed as a second build
// changes them (bytes appended to setup.exe, havlo.exe and havlo.dll, a
// line to README), into release2.
void MakeSecondBuild(const std::string &release, const std::string &release2);
// Every file of the installation in folder is release's.
void ExpectInstalledFrom(const std::string &release, const std::string &folder);
// A release folder of the installation's files, copied from the one the
// build assembles.
void CopyRelease(const std::string &release);

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CleanSystem();
    work = MakeWorkFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(work.empty());
    release = work + "\\release";
    CopyRelease(release);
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
  HWND EnterFolder(const std::string &folder, const char *screenshot, std::string *shown = nullptr) {
    HWND dialog = WaitForDialog(setup, "HAVLO Installation");
    EXPECT_TRUE(dialog);
    if (!dialog) return nullptr;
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
    Answer("License Agreement", nullptr, IDOK, "setup-license");
    HWND dialog = EnterFolder(typed, "setup-folder");
    Answer("Install", ("`" + created + "' does not exist.  Do you want to create it?").c_str(),
           IDYES, "setup-create-folder");
    EXPECT_TRUE(WaitUntilGone(dialog));
  }

  std::string work, release;
  HostProcess setup = {};
};

// setup.exe run without windows, as a deployment tool runs it.
class QuietSetup : public SetupTest {
 protected:
  // Runs the setup.exe of folder, started in it, with the tail and returns
  // its exit code, read on the Windows side; no window may stand in its
  // way.
  int RunQuietFrom(const std::string &folder, const std::string &tail) {
    EXPECT_TRUE(StartProgram(folder + "\\setup.exe", tail, folder, &setup));
    return Exit();
  }
  // The release folder's setup.
  int RunQuiet(const std::string &tail) { return RunQuietFrom(release, tail); }
  std::string Log() const { return ReadFileBytes(log); }
  std::string LogSwitch() const { return " /log=\"" + log + "\""; }
  void SetUp() override {
    SetupTest::SetUp();
    log = work + "\\setup.log";
  }
  std::string log;
};

bool Contains(const std::string &text, const std::string &part);

// The running service's process, 0 when it does not run.
DWORD ServiceProcessId();

#endif
