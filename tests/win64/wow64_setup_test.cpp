// setup.exe on 64-bit Windows (the 64-bit prefix, setup under WoW64),
// driven through its dialogs from a 64-bit program: it installs the x86 and
// the x64 client library, this program gets the service's bytes through the
// x64 havlo.dll loaded by path, and the uninstaller removes every file
// again; x86 and x64 programs linked against the import libraries that ship
// (MinGW's way and Visual Studio's) get their bytes from a quiet
// installation.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>

#include "tests/setup/dialog_answer.h"
#include "tests/setup/dialog_driver.h"
#include "tests/setup/scheduled_operations.h"
#include "tests/support/bounds.h"
#include "tests/support/process.h"
#include "tests/support/service_end.h"
#include "tools/service_control.h"

namespace {

// A 32-bit program's view of the registry: setup writes its record there
// (under Wow6432Node of the 64-bit view).
const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";
const char BatchFile[] = "C:\\delhavlo.bat";
// Bound for the first bytes of a service that has just started.
const DWORD kBytesMs = TEST_LONG_MS;

struct InstalledFile {
  const char *release;    // in the release folder
  const char *installed;  // its place: in the folder, or a full path
  bool inFolder;
};

// Seen from a 64-bit program: system32 is the native system directory,
// SysWOW64 the one of 32-bit programs.
const InstalledFile InstalledFiles[] = {
    {"setup.exe", "setup.exe", true},
    {"license.txt", "license.txt", true},
    {"README", "README", true},
    {"havlo.lib", "havlo.lib", true},
    {"havlo.h", "havlo.h", true},
    {"havlo64.lib", "havlo64.lib", true},
    {"havlo-config.cmake", "havlo-config.cmake", true},
    {"havlo-config-version.cmake", "havlo-config-version.cmake", true},
    {"havlo.dll", "C:\\windows\\syswow64\\havlo.dll", false},
    {"havlo.exe", "C:\\windows\\syswow64\\havlo.exe", false},
    {"x64\\havlo.dll", "C:\\windows\\system32\\havlo.dll", false},
};

// The example, x86 and x64, each linked both ways.
const char *const Examples[] = {X86_RANDOM32_EXE, X86_RANDOM32_MSVC_EXE, X64_RANDOM32_EXE,
                                X64_RANDOM32_MSVC_EXE};

bool RecordExists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// No service (a running one is stopped, or killed when it will not stop,
// so that a failed case leaves none behind for the tests after it), no
// record, none of the system directories' havlo files, nothing scheduled
// for the next start.
void CleanSystem() {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0) {
    EXPECT_EQ(1, TestServiceEnd()) << "the service still runs";
    HavloServiceRemove();
  }
  HKEY parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                    0, KEY_WRITE | KEY_WOW64_32KEY, &parent) == ERROR_SUCCESS) {
    RegDeleteKeyA(parent, "havlo");
    RegCloseKey(parent);
  }
  for (const InstalledFile &file : InstalledFiles) {
    if (file.inFolder) continue;
    SetFileAttributesA(file.installed, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.installed);
  }
  DeleteFileA(BatchFile);
  ClearScheduledOperations();
  DeleteTemporaryFilesIn("C:\\windows\\system32");
  DeleteTemporaryFilesIn("C:\\windows\\syswow64");
}

// Copies the Linux file into folder; false when it cannot.
bool CopyInto(const std::string &unixPath, const std::string &folder, std::string *copy) {
  std::string source = WindowsPathOfUnixPath(unixPath);
  *copy = folder + source.substr(source.rfind('\\'));
  return CopyFileA(source.c_str(), copy->c_str(), FALSE) != 0;
}

// Runs program in folder; returns its exit code (-1 when it did not end
// within the bound) and passes out what it wrote, its standard output and
// then its standard error.
int RunCapturing(const std::string &program, const std::string &folder, std::string *out) {
  std::string err;
  out->clear();
  int code = RunProgram(program, "", out, &err, kBytesMs, folder.c_str());
  *out += err;
  return code;
}

class Wow64Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    CleanSystem();
    work = MakeWorkFolder("wow64");
    ASSERT_FALSE(work.empty());
    release = work + "\\release";
    ASSERT_TRUE(CreateDirectoryA(release.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((release + "\\x64").c_str(), nullptr));
    std::string dist = WindowsPathOfUnixPath(HAVLO_DIST_DIR);
    for (const InstalledFile &file : InstalledFiles) {
      ASSERT_TRUE(CopyFileA((dist + "\\" + file.release).c_str(),
                            (release + "\\" + file.release).c_str(), FALSE))
          << file.release;
    }
  }
  void TearDown() override {
    if (setup.info.hProcess) WaitForHostExit(&setup);
    CleanSystem();
    RemoveTree(work);
  }

  void Answer(const char *caption, const char *text, int button, const char *screenshot) {
    AnswerDialog(setup, caption, text, button, screenshot);
  }

  std::string Installed(const InstalledFile &file, const std::string &folder) {
    return file.inFolder ? folder + "\\" + file.installed : file.installed;
  }

  std::string work, release;
  HostProcess setup = {};
};

// Into the longest folder the folder dialog takes, 232 characters: the
// path of its longest file is then 259 characters.
TEST_F(Wow64Setup, InstallsBothLibrariesServesThisX64ProgramAndUninstallsEverything) {
  ASSERT_LT(work.size(), 231u);
  std::string folder = work + "\\" + std::string(232 - work.size() - 1, 'L');
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "", release, &setup));
  Answer("License Agreement", nullptr, IDOK, "wow64-setup-license");
  HWND dialog = WaitForDialog(setup, "HAVLO Installation");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(SetControlText(dialog, 1002, folder));
  ASSERT_TRUE(PressButton(dialog, IDOK));
  Answer("Install", ("`" + folder + "' does not exist.  Do you want to create it?").c_str(), IDYES,
         "wow64-setup-create-folder");
  ASSERT_TRUE(WaitUntilGone(dialog));
  Answer("Success", "Installation completed successfully!", IDOK, "wow64-setup-success");
  ASSERT_EQ(WaitForHostExit(&setup), 0);

  for (const InstalledFile &file : InstalledFiles) {
    std::string installed = ReadFileBytes(Installed(file, folder));
    EXPECT_FALSE(installed.empty()) << file.installed;
    EXPECT_TRUE(installed == ReadFileBytes(release + "\\" + file.release)) << file.installed;
  }
  EXPECT_TRUE(RecordExists());
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status))
      << "state " << status.dwCurrentState;

  // This 64-bit program, through the native system directory's havlo.dll.
  HMODULE library = LoadLibraryA("C:\\windows\\system32\\havlo.dll");
  ASSERT_TRUE(library) << GetLastError();
  typedef int(WINAPI * RandomBytes)(void *, unsigned long, unsigned long);
  RandomBytes randomBytes = (RandomBytes)(void *)GetProcAddress(library, "HavloRandomBytes");
  ASSERT_TRUE(randomBytes);
  unsigned char bytes[16];
  memset(bytes, 0xA5, sizeof bytes);
  EXPECT_EQ(0, randomBytes(bytes, 8, kBytesMs));
  for (int k = 8; k < 16; k++) EXPECT_EQ(0xA5, bytes[k]);
  RandomBytes seededBytes = (RandomBytes)(void *)GetProcAddress(library, "HavloSeededRandomBytes");
  ASSERT_TRUE(seededBytes);
  EXPECT_EQ(0, seededBytes(bytes, sizeof bytes, kBytesMs));
  FreeLibrary(library);

  ASSERT_TRUE(StartProgram(folder + "\\setup.exe", "/uninstall", work, &setup));
  Answer("Uninstall", "Are you sure that you want to uninstall HAVLO?", IDYES,
         "wow64-uninstall-ask");
  Answer("Uninstall", "HAVLO has been successfully uninstalled from your computer.", IDOK,
         "wow64-uninstall-done");
  EXPECT_EQ(WaitForHostExit(&setup), 0);
  EXPECT_TRUE(WaitUntilDeleted(BatchFile));
  EXPECT_TRUE(WaitUntilDeleted(folder + "\\setup.exe"));
  EXPECT_TRUE(WaitUntilDeleted(folder));
  for (const InstalledFile &file : InstalledFiles) {
    EXPECT_FALSE(Exists(Installed(file, folder))) << file.installed;
  }
  EXPECT_FALSE(RecordExists());
  EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
}

// The example, x86 and x64 and each linked both ways, each from a folder of
// its own without a havlo.dll beside it, against a quiet installation:
// each loads the library setup installed for its processor and prints the
// service's bytes. (A case of its own, which shows no window: most of its
// time is the service's gathering.)
TEST_F(Wow64Setup, X86AndX64ProgramsLinkedEitherWayGetTheirBytes) {
  std::string folder = work + "\\Tools";
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "/quiet /dir=\"" + folder + "\"", release,
                           &setup));
  ASSERT_EQ(WaitForHostExit(&setup), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  std::string previous;
  for (const char *example : Examples) {
    std::string apps = work + "\\apps", copy, out;
    CreateDirectoryA(apps.c_str(), nullptr);
    ASSERT_TRUE(CopyInto(example, apps, &copy)) << example;
    EXPECT_EQ(0, RunCapturing(copy, apps, &out)) << example << ": " << out;
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9a-f]{64}\r?\n"))) << example << ": " << out;
    EXPECT_NE(previous, out);
    previous = out;
    DeleteFileA(copy.c_str());
  }
  ASSERT_TRUE(StartProgram(folder + "\\setup.exe", "/uninstall /quiet", work, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 0);
  EXPECT_FALSE(RecordExists());
}

// A quiet update from a second build (bytes appended to the programs and
// both libraries) while this 64-bit program has the native havlo.dll
// loaded: every file is the new build's at once, the old x64 library
// renamed aside in the native system directory and scheduled for deletion
// there under its native name; then an uninstall with the new one loaded
// schedules it the same way and asks for a restart.
TEST_F(Wow64Setup, QuietUpdateAndUninstallWithTheX64LibraryLoaded) {
  std::string folder = work + "\\Tools";
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "/quiet /dir=\"" + folder + "\"", release,
                           &setup));
  ASSERT_EQ(WaitForHostExit(&setup), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));

  std::string release2 = work + "\\release2";
  ASSERT_TRUE(CreateDirectoryA(release2.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((release2 + "\\x64").c_str(), nullptr));
  for (const InstalledFile &file : InstalledFiles) {
    std::string bytes = ReadFileBytes(release + "\\" + file.release);
    std::string name = file.release;
    if (name.find(".exe") != std::string::npos || name.find(".dll") != std::string::npos) {
      bytes += std::string(512, '\x5a');
    }
    if (name == "README") bytes += "The second build.\n";
    ASSERT_TRUE(WriteFileBytes(release2 + "\\" + file.release, bytes)) << file.release;
  }
  const char native[] = "C:\\windows\\system32\\havlo.dll";
  HMODULE loaded = LoadLibraryA(native);
  ASSERT_TRUE(loaded) << GetLastError();
  ASSERT_TRUE(StartProgram(release2 + "\\setup.exe", "/quiet", release2, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 0);
  for (const InstalledFile &file : InstalledFiles) {
    EXPECT_TRUE(ReadFileBytes(Installed(file, folder)) ==
                ReadFileBytes(release2 + "\\" + file.release))
        << file.installed;
  }
  EXPECT_FALSE(OnlyScheduled("delete \\??\\C:\\windows\\System32\\hvl").empty());
  FreeLibrary(loaded);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));

  ClearScheduledOperations();
  loaded = LoadLibraryA(native);
  ASSERT_TRUE(loaded) << GetLastError();
  ASSERT_TRUE(StartProgram(folder + "\\setup.exe", "/uninstall /quiet", work, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 3010);
  FreeLibrary(loaded);
  EXPECT_TRUE(IsScheduled("delete \\??\\C:\\windows\\System32\\havlo.dll"));
  EXPECT_FALSE(Exists("C:\\windows\\syswow64\\havlo.dll"));
  EXPECT_FALSE(RecordExists());
  EXPECT_TRUE(WaitUntilDeleted(folder + "\\setup.exe"));
}

// A service program that is not a service, first in a fresh install, then
// in an update while this 64-bit program has the native havlo.dll loaded:
// each ends with 1603 and puts back what was there, in both system
// directories; after the update the previous build runs again.
TEST_F(Wow64Setup, AServiceThatCannotStartIsUndoneInBothSystemDirectories) {
  std::string folder = work + "\\Tools";
  std::string log = work + "\\setup.log";
  std::string bad = work + "\\bad";
  ASSERT_TRUE(CreateDirectoryA(bad.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((bad + "\\x64").c_str(), nullptr));
  for (const InstalledFile &file : InstalledFiles) {
    std::string bytes = ReadFileBytes(release + "\\" + file.release);
    if (std::string(file.release) == "havlo.exe") bytes = std::string(40000, '\x5a');
    if (std::string(file.release).find(".dll") != std::string::npos) bytes += "second build";
    ASSERT_TRUE(WriteFileBytes(bad + "\\" + file.release, bytes)) << file.release;
  }
  const std::string quiet = "/quiet /dir=\"" + folder + "\" /log=\"" + log + "\"";
  ASSERT_TRUE(StartProgram(bad + "\\setup.exe", quiet, bad, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 1603) << ReadFileBytes(log);
  EXPECT_NE(ReadFileBytes(log).find("StartServiceA failed"), std::string::npos) << ReadFileBytes(log);
  for (const InstalledFile &file : InstalledFiles) {
    EXPECT_FALSE(Exists(Installed(file, folder))) << file.installed;
  }
  EXPECT_FALSE(RecordExists());
  SERVICE_STATUS_PROCESS status;
  EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);

  ASSERT_TRUE(StartProgram(release + "\\setup.exe", quiet, release, &setup));
  ASSERT_EQ(WaitForHostExit(&setup), 0);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  DWORD before = status.dwProcessId;
  HMODULE loaded = LoadLibraryA("C:\\windows\\system32\\havlo.dll");
  ASSERT_TRUE(loaded) << GetLastError();
  ASSERT_TRUE(StartProgram(bad + "\\setup.exe", "/quiet /log=\"" + log + "\"", bad, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 1603) << ReadFileBytes(log);
  FreeLibrary(loaded);
  for (const InstalledFile &file : InstalledFiles) {
    EXPECT_TRUE(ReadFileBytes(Installed(file, folder)) ==
                ReadFileBytes(release + "\\" + file.release))
        << file.installed;
  }
  EXPECT_EQ(DeleteTemporaryFilesIn("C:\\windows\\syswow64"), 0);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  EXPECT_NE(status.dwProcessId, before) << "the previous build was started again";
  EXPECT_TRUE(RecordExists());
}

// The record as setup reads it under WoW64 (the 32-bit view): a newer
// DisplayVersion there keeps the installation (1638, nothing changed), and
// without the record an uninstall finds nothing to do (1605).
TEST_F(Wow64Setup, TheRecordsVersionIsReadInThe32BitView) {
  std::string folder = work + "\\Tools";
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "/quiet /dir=\"" + folder + "\"", release,
                           &setup));
  ASSERT_EQ(WaitForHostExit(&setup), 0);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  const char newer[] = "9.0.0.0";
  RegSetValueExA(key, "DisplayVersion", 0, REG_SZ, (const BYTE *)newer, sizeof newer);
  RegCloseKey(key);
  std::string readme = folder + "\\README";
  ASSERT_TRUE(WriteFileBytes(readme, "the newer build's"));
  ASSERT_TRUE(StartProgram(release + "\\setup.exe", "/quiet", release, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 1638);
  EXPECT_EQ(ReadFileBytes(readme), "the newer build's");

  HKEY parent;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_WRITE | KEY_WOW64_32KEY, &parent),
            ERROR_SUCCESS);
  RegDeleteKeyA(parent, "havlo");
  RegCloseKey(parent);
  ASSERT_TRUE(StartProgram(folder + "\\setup.exe", "/uninstall /quiet", work, &setup));
  EXPECT_EQ(WaitForHostExit(&setup), 1605);
  EXPECT_TRUE(Exists(folder + "\\setup.exe"));
  EXPECT_TRUE(Exists("C:\\windows\\syswow64\\havlo.exe"));
  RemoveTree(folder);
}

// ---- The next start, for real (next_start_test.sh boots the prefix
// between the phases; disabled in the ordinary run)

const char NextStartWork[] = "C:\\havlo-wow64-next-start";

// The release folder, and the second build beside it (bytes appended to
// the programs and libraries, a line to README).
void MakeBuilds(const std::string &release, const std::string &release2) {
  std::string dist = WindowsPathOfUnixPath(HAVLO_DIST_DIR);
  for (const std::string &folder : {release, release2}) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\x64").c_str(), nullptr));
  }
  for (const InstalledFile &file : InstalledFiles) {
    std::string bytes = ReadFileBytes(dist + "\\" + file.release);
    ASSERT_TRUE(WriteFileBytes(release + "\\" + file.release, bytes)) << file.release;
    std::string name = file.release;
    if (name.find(".exe") != std::string::npos || name.find(".dll") != std::string::npos) {
      bytes += std::string(512, '\x5a');
    }
    if (name == "README") bytes += "The second build.\n";
    ASSERT_TRUE(WriteFileBytes(release2 + "\\" + file.release, bytes)) << file.release;
  }
}

int RunQuietIn(const std::string &folder, const std::string &tail) {
  HostProcess setup = {};
  if (!StartProgram(folder + "\\setup.exe", tail, folder, &setup)) return -2;
  return WaitForHostExit(&setup);
}

// An update while this program has the native x64 library loaded: the old
// one goes aside in the native system directory, to be deleted at the next
// start under its native name.
TEST(Wow64NextStart, DISABLED_Phase1UpdatesWithTheX64LibraryLoaded) {
  CleanSystem();
  std::string work = NextStartWork;
  RemoveTree(work);
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  MakeBuilds(work + "\\release", work + "\\release2");
  ASSERT_EQ(RunQuietIn(work + "\\release", "/quiet /dir=\"" + work + "\\Tools\""), 0);
  HMODULE loaded = LoadLibraryA("C:\\windows\\system32\\havlo.dll");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(RunQuietIn(work + "\\release2", "/quiet"), 0);
  EXPECT_FALSE(OnlyScheduled("delete \\??\\C:\\windows\\System32\\hvl").empty());
  FreeLibrary(loaded);
}

// The old x64 library is gone, every file the second build's. Then an
// uninstall while the x86 library is held open without delete sharing:
// its deletion at the next start must name SysWOW64, not the native
// directory (where the x64 library, deleted at once, was).
TEST(Wow64NextStart, DISABLED_Phase2FindsTheUpdateCompleteThenUninstallsWithTheX86LibraryHeld) {
  std::string work = NextStartWork;
  EXPECT_EQ(DeleteTemporaryFilesIn("C:\\windows\\system32"), 0);
  EXPECT_TRUE(ScheduledOperations().empty());
  for (const InstalledFile &file : InstalledFiles) {
    std::string installed = file.inFolder ? work + "\\Tools\\" + file.installed : file.installed;
    EXPECT_TRUE(ReadFileBytes(installed) == ReadFileBytes(work + "\\release2\\" + file.release))
        << file.installed;
  }
  SERVICE_STATUS_PROCESS status;
  EXPECT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  HANDLE held = CreateFileA("C:\\windows\\syswow64\\havlo.dll", GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunQuietIn(work + "\\Tools", "/uninstall /quiet"), 3010);
  CloseHandle(held);
  EXPECT_TRUE(IsScheduled("delete \\??\\C:\\windows\\SysWOW64\\havlo.dll"));
  EXPECT_FALSE(Exists("C:\\windows\\system32\\havlo.dll"));
  EXPECT_TRUE(Exists("C:\\windows\\syswow64\\havlo.dll"));
}

TEST(Wow64NextStart, DISABLED_Phase3FindsTheUninstallComplete) {
  EXPECT_FALSE(Exists("C:\\windows\\syswow64\\havlo.dll"));
  EXPECT_FALSE(Exists("C:\\windows\\syswow64\\havlo.exe"));
  EXPECT_FALSE(Exists("C:\\windows\\system32\\havlo.dll"));
  EXPECT_FALSE(Exists(std::string(NextStartWork) + "\\Tools"));
  EXPECT_TRUE(ScheduledOperations().empty());
  CleanSystem();
  RemoveTree(NextStartWork);
}

}  // namespace
